// Local time of many instants from 1900 to 2100: for each, the time value,
// the offset getTimezoneOffset gives and the local hour and minute.
class DateZones {
    static function main() {
        var t = -2208988800000.0;
        for (i in 0...6000) {
            var d = Date.fromTime(t);
            var a:Dynamic = d;
            trace(t + " " + a.getTimezoneOffset() + " " + d.getHours() + " " + d.getMinutes());
            t += 1052327000.0;
        }
    }
}
