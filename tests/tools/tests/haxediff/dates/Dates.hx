// Dates in local time and UTC: construction from fields with carries (a
// spring-forward gap included), the getters, time values, the UTC getters
// and DateTools' arithmetic. Run under a fixed TZ whose offsets are its
// standard one and one hour more, where every target reads local time alike.
class Dates {
    static function show(d:Date) {
        trace(d.toString() + " " + d.getTime() + " day " + d.getDay() + " utc " + d.getUTCFullYear() + "-"
            + (d.getUTCMonth() + 1) + "-" + d.getUTCDate() + " " + d.getUTCHours() + ":" + d.getUTCMinutes());
    }

    static function main() {
        show(new Date(2000, 0, 1, 0, 0, 0));
        show(new Date(2021, 2, 28, 2, 30, 0));
        show(new Date(2021, 6, 15, 12, 0, 0));
        show(new Date(2000, 12, 1, 0, 0, 0));
        show(new Date(2000, -1, 1, 0, 0, 0));
        show(new Date(2000, 0, 0, 0, 0, 0));
        show(new Date(2000, 0, 31, 24, 0, 0));
        show(new Date(1969, 11, 31, 23, 59, 59));
        show(new Date(2032, 1, 29, 12, 0, 0));
        show(new Date(1980, 13, 31, 49, 0, 0));
        show(Date.fromTime(0));
        show(Date.fromTime(951782400000.0));
        show(Date.fromTime(-86400000.0 * 365.0 * 3.0));
        var d = new Date(2020, 1, 29, 13, 45, 10);
        show(DateTools.delta(d, DateTools.days(1)));
        show(DateTools.delta(d, DateTools.hours(-36)));
        trace(DateTools.getMonthDays(d));
        trace(DateTools.getMonthDays(new Date(2021, 1, 1, 0, 0, 0)));
        var t = 1e12;
        for (i in 0...12) {
            var x = Date.fromTime(t);
            trace(x.getFullYear() + " " + x.getMonth() + " " + x.getDate() + " " + x.getHours() + " "
                + x.getMinutes() + " " + x.getSeconds() + " " + x.getDay());
            t += 2629800000.0 + 3600000.0 * 7;
        }
    }
}
