// Dates read from and written to text: Date.fromString in its three
// forms, Date's own text and DateTools.format. Run under a fixed TZ.
class DateStrings {
    static function main() {
        for (s in ["2010-06-15", "2010-06-15 23:59:58", "12:34:56", "2000-02-29 00:00:00"]) {
            var d = Date.fromString(s);
            trace(s + " -> " + d.toString() + " " + d.getTime());
        }
        var d = new Date(2020, 1, 29, 13, 45, 10);
        trace(DateTools.format(d, "%Y-%m-%d %H:%M:%S"));
        trace(DateTools.format(d, "%d/%m/%y %I:%M %p %a %A %b %B"));
        trace(DateTools.format(new Date(1999, 11, 31, 0, 5, 9), "%T %D %r"));
    }
}
