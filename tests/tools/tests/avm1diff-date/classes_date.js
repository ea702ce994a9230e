// Date read through its getters (never toString), in the zone TZ names.
function show(d) {
    trace(d.getFullYear() + "-" + d.getMonth() + "-" + d.getDate() + " " + d.getDay() + " " + d.getHours() + ":" +
          d.getMinutes() + ":" + d.getSeconds() + "." + d.getMilliseconds() + " " + d.getTimezoneOffset());
    trace(d.getUTCFullYear() + "-" + d.getUTCMonth() + "-" + d.getUTCDate() + " " + d.getUTCDay() + " " +
          d.getUTCHours() + ":" + d.getUTCMinutes() + ":" + d.getUTCSeconds() + "." + d.getUTCMilliseconds());
}
show(new Date(0));
show(new Date(-1));
show(new Date(951782400000));
show(new Date(1616893200000 - 1));
show(new Date(1616893200000));
show(new Date(1635642000000 - 1));
show(new Date(1635642000000));
show(new Date(2000, 0, 1));
show(new Date(2021, 5, 15, 13, 45, 30, 250));
show(new Date(1969, 11, 31, 23, 59, 59));
show(new Date(2021, 2, 28, 12));
show(new Date(2021, 9, 31, 12));
trace(Date.UTC(2000, 0, 1));
trace(Date.UTC(2021, 1, 29, 25, 61));
var d = new Date(2021, 0, 31);
d.setMonth(1);
show(d);
d.setDate(15);
d.setHours(10, 20, 30);
show(d);
d.setFullYear(2024, 1, 29);
show(d);
d.setUTCHours(0);
show(d);
d.setMinutes(5);
d.setSeconds(6);
d.setMilliseconds(7);
show(d);
d.setTime(1234567890123);
show(d);
trace(d.getTime());
trace(d.valueOf());
var e = new Date(2020, 1, 29);
e.setFullYear(2021);
show(e);
trace(new Date(2021, 12, 1).getFullYear());
trace(new Date(2021, -1, 1).getMonth());
trace(new Date(2021, 0, 0).getDate());
