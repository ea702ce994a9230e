// Date: the calendar arithmetic and the members through programs, with the
// host zone fixed by TZ; local time checked against Python's zoneinfo.
#include <cstdlib>
#include <ctime>

#include "core/avm1/globals/globals.hpp"
#include "core/avm1/tests/classes_test_util.hpp"

namespace vindle::avm1::testing {
namespace {

// Sets TZ for the life of the object.
class ZoneScope {
public:
    // The old value is copied into a string before setenv runs, because the pointer getenv returns
    // may not outlast a change of the variable. tzset makes the C library read the new TZ.
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Puts back the earlier value, or removes TZ when there was none, and calls tzset again so
    // that later tests do not keep this zone.
    ~ZoneScope() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set, which is a different state from TZ set to an empty string.
    std::optional<std::string> old_;
};

// Runs a shell command and returns its standard output. A pipe that can't be opened gives an empty
// string and the exit status is not passed on, so the callers assert that the text is not empty.
std::string output_of(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

class DateZoneTest : public ClassesFixture, public ::testing::WithParamInterface<const char*> {};

// The Python model is run twice for one zone: "js" prints the program to run and "expected" the
// lines it should trace.
TEST_P(DateZoneTest, LocalFieldsMatchZoneinfo) {
    const std::string zone = GetParam();
    const std::string model = std::string(VINDLE_SOURCE_DIR) + "/core/avm1/tests/date_model.py ";
    const std::string js = output_of("python3 " + model + zone + " js");
    const std::string expected = output_of("python3 " + model + zone + " expected");
    // Without this check a model that prints nothing would give an empty program and an empty
    // expectation, and the comparison would pass.
    ASSERT_FALSE(js.empty());
    // Set after the model has run: the model gets its zone as an argument, and only the player's
    // local time depends on TZ here.
    ZoneScope tz(zone.c_str());
    auto got = run_js(8, js);
    std::string text;
    for (const auto& l : got) text += l + "\n";
    EXPECT_EQ(text, expected);
}

// UTC has no shifts, Berlin and New York lie on either side of it, and Lord Howe moves its clocks
// by half an hour, which catches code that assumes whole hours.
INSTANTIATE_TEST_SUITE_P(Zones, DateZoneTest,
                         ::testing::Values("UTC", "Europe/Berlin", "America/New_York",
                                           "Australia/Lord_Howe"));

class DateTest : public ClassesFixture, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(DateTest, ProgramPrints) {
    const ProgramCase& c = GetParam();
    // In UTC local fields equal the UTC ones, so the expected text does not depend on the host's
    // zone.
    ZoneScope tz("UTC");
    EXPECT_EQ(joined(run_js(c.swf, c.source)), c.expected) << c.source;
}

// Traced lines are joined with "|". Two rows worked out: setUTCHours(25, 61, 61, 1001) is 90000000
// + 3660000 + 61000 + 1001 = 93722001, and setMonth(1) on 31 March 2021 asks for 31 February,
// which runs over to 3 March and prints "2 3". The constructor keeps 8.7e15 while setTime turns it
// into NaN. The pair with setUTCFullYear(1969) shows a difference of one day between SWF 7 and 8.
const ProgramCase DATE_CASES[] = {
    {8,
     "trace(new Date(1.5).getTime()); trace(new Date(8.7e15).getTime()); var d = new Date(0);"
     "trace(d.setTime(8.7e15)); trace(d.getTime());",
     "1.5|8.7e+15|NaN|NaN"},
    {8,
     "var d = new Date(99, 0); trace(d.getFullYear() + \" \" + d.getMonth() + \" \" + d.getDate() + \" \" + "
     "d.getHours());"
     "trace(new Date(-1, 0).getFullYear());",
     "1999 0 1 0|1899"},
    {8, "trace(new Date(2000, undefined, 5).getTime());", "2000"},
    {8, "trace(Date.UTC(2000)); trace(Date.UTC(2000, 0)); trace(Date.UTC(2000, 12) == Date.UTC(2001, 0));",
     "undefined|946684800000|true"},
    {8, "trace(new Date(2005, 5).getYear()); trace(new Date(0).getUTCDay());", "105|4"},
    {8,
     "var d = new Date(2005, 5, 10); d.setMonth(); trace(d.getMonth()); d.setMinutes(); "
     "trace(d.getMinutes());"
     "var e = new Date(0); e.setHours(); trace(e.getTime()); e = new Date(0); e.setSeconds(); "
     "trace(e.getTime());"
     "e = new Date(0); e.setMilliseconds(); trace(e.getTime()); e = new Date(0); e.setDate(); "
     "trace(e.getTime());"
     "e = new Date(0); e.setFullYear(); trace(e.getTime());",
     "0|0|NaN|NaN|NaN|NaN|NaN"},
    {8,
     "var d = new Date(0); d.setYear(95); trace(d.getFullYear()); d.setFullYear(95); trace(d.getFullYear());",
     "1995|95"},
    {8, "var d = new Date(-86400000 + 5000); d.setHours(3); trace(d.getDate() + \" \" + d.getHours());",
     "31 3"},
    {8, "var d = new Date(-1); d.setUTCFullYear(1969); trace(d.getTime());", "-1"},
    {7, "var d = new Date(-1); d.setUTCFullYear(1969); trace(d.getTime());", "-86400001"},
    {8, "trace(new Date(3599999.6).getUTCHours());", "1"},
    {8, "var d = new Date(0 / 0); trace(d.toString()); trace(new Date(0).toString()); trace(d.getHours());",
     "Invalid Date|Thu Jan 1 00:00:00 GMT+0000 1970|NaN"},
    {8, "var d = new Date(0); trace(d.getTimezoneOffset()); trace(d.valueOf()); trace(typeof Date());",
     "0|0|string"},
    {8, "var d = new Date(2021, 2, 31); d.setMonth(1); trace(d.getMonth() + \" \" + d.getDate());", "2 3"},
    {8,
     "var d = new Date(2000, 1, 29, 12, 30, 15, 250); trace(d.getUTCFullYear() + \" \" + d.getUTCMonth() + "
     "\" \" +"
     "d.getUTCDate() + \" \" + d.getUTCHours() + \" \" + d.getUTCMinutes() + \" \" + d.getUTCSeconds() + \" "
     "\" +"
     "d.getUTCMilliseconds());",
     "2000 1 29 12 30 15 250"},
    {8, "var d = new Date(0); d.setUTCHours(25, 61, 61, 1001); trace(d.getTime());", "93722001"},
    {8, "var d = new Date(0); d.setMinutes(0 / 0, 5); trace(d.getTime());", "5000"},
    {8, "var o = {}; o.g = Date.prototype.getTime; trace(o.g()); trace(ASnative(103, 99)());",
     "undefined|undefined"},
    {8,
     "var n = 0; var x = {}; x.valueOf = function() { n++; return 1; }; var o = {}; o.g = "
     "Date.prototype.getTime;"
     "o.g(x, x); trace(n);",
     "2"},
    {8,
     "var d = new Date(0); trace(d.setTime(-8.64e15)); trace(d.getFullYear()); trace(d.setTime(8.64e15 + "
     "1));",
     "-8.64e+15|-271821|NaN"},
    {8, "var d = new Date(2000, 0, 1); trace(1 / d.setMilliseconds(-0) > 0);", "true"},
    {8, "var d = new Date(1e300); trace(d.getFullYear() > 1e200); trace(d.toString() == \"Invalid Date\");",
     "true|false"},
};
INSTANTIATE_TEST_SUITE_P(Date, DateTest, ::testing::ValuesIn(DATE_CASES));

TEST(DateArithmetic, YearsMonthsAndClip) {
    EXPECT_EQ(date::year_from_time(0), 1970);
    // One millisecond before the epoch is already 1969, so the division has to round down and not
    // towards zero.
    EXPECT_EQ(date::year_from_time(-1), 1969);
    EXPECT_EQ(date::year_from_time(951782400000.0), 2000);  // 2000-02-29
    // Months count from 0, so 1 is February.
    EXPECT_EQ(date::month_from_time(951782400000.0), 1);
    EXPECT_EQ(date::date_from_time(951782400000.0), 29);
    EXPECT_EQ(date::year_from_time(std::nan("")), 1970);
    // The range ends at 8.64e15 ms, which is 100000000 days of 86400000 ms on either side of the
    // epoch; one millisecond more is clipped to NaN below.
    EXPECT_EQ(date::year_from_time(-8.64e15), -271821);
    EXPECT_EQ(date::year_from_time(8.64e15), 275760);
    EXPECT_TRUE(std::isnan(date::time_clip(8.64e15 + 1)));
    EXPECT_EQ(date::time_clip(-8.64e15), -8.64e15);
    // Negative zero comes out as positive zero.
    EXPECT_FALSE(std::signbit(date::time_clip(-0.0)));
    EXPECT_TRUE(std::isnan(date::make_day(2000, std::nan(""), 1)));
    // A NaN year lands far outside the clip range instead of giving NaN.
    EXPECT_TRUE(std::isnan(date::time_clip(date::make_day(std::nan(""), 0, 1) * 86400000.0)));
    EXPECT_FALSE(std::isnan(date::make_day(std::nan(""), 0, 1)));
    // 0.4 ms short of the full hour still reads as hour 1, so the time is rounded before it is
    // split.
    EXPECT_EQ(date::hours(3599999.6), 1);
    EXPECT_EQ(date::hours(-1), 23);
    EXPECT_EQ(date::milliseconds(-1), 999);
    // The epoch was a Thursday (4, with Sunday as 0), so the day before is 3.
    EXPECT_EQ(date::week_day(-86400000.0), 3);
}

// Every day from 1600 to 2400 has the calendar fields Python's proleptic
// Gregorian calendar gives.
TEST(DateArithmetic, CalendarMatchesPython) {
    // The range steps by 37 days. As 37 leaves 2 when divided by 7, successive rows move through
    // all the weekdays. The script shifts Python's values to the ones used here: months from 0,
    // and Sunday as 0 where Python has Monday.
    const std::string out = output_of(
        "python3 -c \"import datetime as d\n"
        "e=d.date(1970,1,1)\n"
        "for n in range((d.date(1600,1,1)-e).days,(d.date(2400,1,1)-e).days,37):\n"
        "  x=e+d.timedelta(days=n); print(n,x.year,x.month-1,x.day,(x.weekday()+1)%7)\"");
    ASSERT_FALSE(out.empty());
    std::istringstream in(out);
    long n;
    int y, m, dd, wd, count = 0;
    while (in >> n >> y >> m >> dd >> wd) {
        // Noon of day n, half a day from either midnight; make_day must still give back the whole
        // number n.
        double t = static_cast<double>(n) * 86400000.0 + 43200000.0;
        ASSERT_EQ(date::year_from_time(t), y) << n;
        ASSERT_EQ(date::month_from_time(t), m) << n;
        ASSERT_EQ(date::date_from_time(t), dd) << n;
        ASSERT_EQ(date::week_day(t), wd) << n;
        ASSERT_EQ(date::make_day(y, m, dd), static_cast<double>(n)) << n;
        ++count;
    }
    // The 800 years have 292194 days, about 7898 rows at this step; a much smaller count means the
    // output was cut short or failed to parse.
    EXPECT_GT(count, 7000);
}

}  // namespace
}  // namespace vindle::avm1::testing
