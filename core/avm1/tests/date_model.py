#!/usr/bin/env python3
"""Local time of script dates by Python's zoneinfo, for one time zone.

`date_model.py ZONE js` prints a program (for js2avm1) that reads dates through
their getters; `date_model.py ZONE expected` prints what it must trace. The zone
rule of script dates: the offset in force when it is the standard offset (the
smaller of the offsets at 00:00 UTC on 1 January and 1 July of the current local
year) or exactly one hour above it, otherwise the standard offset.
"""
import datetime as dt
import random
import sys
import zoneinfo

EPOCH = dt.datetime(1970, 1, 1, tzinfo=dt.timezone.utc)


def host_offset(zone, utc_seconds):
    t = EPOCH + dt.timedelta(seconds=utc_seconds)
    return int(t.astimezone(zone).utcoffset().total_seconds())


def standard(zone):
    now = dt.datetime.now(dt.timezone.utc)
    year = now.astimezone(zone).year
    jan = host_offset(zone, (dt.datetime(year, 1, 1, tzinfo=dt.timezone.utc) - EPOCH).total_seconds())
    jul = host_offset(zone, (dt.datetime(year, 7, 1, tzinfo=dt.timezone.utc) - EPOCH).total_seconds())
    return min(jan, jul)


def offset_at_utc(zone, std, ms):
    h = host_offset(zone, ms // 1000)
    return h if h - std == 3600 or h == std else std


def offset_at_local(zone, std, local_ms):
    local_s = local_ms // 1000
    e = host_offset(zone, local_s - std)
    if e - std != 3600:
        e = std
    h = host_offset(zone, local_s - e)
    return h if h - std == 3600 else std


def instants(zone):
    rnd = random.Random(52)
    out = [0, -1, 86399999, 951782400000, -2208988800000]
    for _ in range(40):
        out.append(rnd.randint(-2208988800000, 4102444800000))
    # Both sides of every change of offset in 1985 and 2021, to the millisecond.
    for year in (1985, 2021):
        start = int((dt.datetime(year, 1, 1, tzinfo=dt.timezone.utc) - EPOCH).total_seconds())
        prev = host_offset(zone, start)
        for hour in range(1, 366 * 24):
            s = start + hour * 3600
            cur = host_offset(zone, s)
            if cur != prev:
                lo, hi = (s - 3600) * 1000, s * 1000
                while hi - lo > 1:
                    mid = (lo + hi) // 2
                    if host_offset(zone, mid // 1000) == prev:
                        lo = mid
                    else:
                        hi = mid
                out += [lo, hi]
                prev = cur
    return out


def fields(ms):
    t = EPOCH + dt.timedelta(milliseconds=ms)
    return t


def main():
    name, what = sys.argv[1], sys.argv[2]
    zone = zoneinfo.ZoneInfo(name)
    std = standard(zone)
    js, expected = [], []
    for ms in instants(zone):
        off = offset_at_utc(zone, std, ms)
        u = fields(ms + off * 1000)
        js.append("var d = new Date(%d); trace(d.getFullYear() + \" \" + d.getMonth() + \" \" + d.getDate() + \" \" + "
                  "d.getDay() + \" \" + d.getHours() + \" \" + d.getMinutes() + \" \" + d.getSeconds() + \" \" + "
                  "d.getMilliseconds() + \" \" + d.getTimezoneOffset());" % ms)
        expected.append("%d %d %d %d %d %d %d %d %d" % (u.year, u.month - 1, u.day, (u.weekday() + 1) % 7, u.hour,
                                                       u.minute, u.second, u.microsecond // 1000, -off // 60))
    # Local wall-clock times back to UTC, around the same changes.
    rnd = random.Random(7)
    walls = [(2021, 2, 28, 2, 30), (2021, 9, 31, 2, 30), (2021, 2, 14, 2, 30), (2021, 10, 7, 1, 30),
             (2021, 3, 4, 2, 15), (2021, 9, 3, 1, 45), (1999, 0, 1, 0, 0), (1969, 11, 31, 23, 59)]
    for _ in range(20):
        walls.append((rnd.randint(1901, 2099), rnd.randint(0, 11), rnd.randint(1, 28), rnd.randint(0, 23),
                      rnd.randint(0, 59)))
    for (y, mo, d, h, mi) in walls:
        local_ms = int((dt.datetime(y, mo + 1, d, h, mi, tzinfo=dt.timezone.utc) - EPOCH).total_seconds()) * 1000
        js.append("trace(new Date(%d, %d, %d, %d, %d).getTime());" % (y, mo, d, h, mi))
        expected.append(str(local_ms - offset_at_local(zone, std, local_ms) * 1000))
    sys.stdout.write("\n".join(js if what == "js" else expected) + "\n")


if __name__ == "__main__":
    main()
