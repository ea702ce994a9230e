/*
 * Turns a problem report into one flat JSON object, posts it to the tracker and turns the answer
 * into an Outcome; it also packs and unpacks the gzip log tail that goes into the crash text.
 * payload_with_home fills a Payload from the report and its extras, and to_json writes the pairs
 * from fields in their order. submit builds that payload first, then holds a process-wide mutex
 * and a file lock while it checks the "last-send" stamp, does the exchange and, after a 2xx
 * answer, writes a new stamp. send::log_tail makes the bytes that crash_desc later reads back
 * through send::gunzip_prefix.
 */
#include "desktop/reports/reportnow.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "desktop/reports/games.hpp"
#include "desktop/reports/json_tree.hpp"
#include "desktop/reports/redact.hpp"
#include "desktop/reports/session.hpp"
#include "desktop/reports/text.hpp"
#include "frontend-utils/https_client.hpp"

#ifndef VINDLE_REPORTS_TRACKER_URL
#define VINDLE_REPORTS_TRACKER_URL "https://support.kelmogames.com"
#endif

namespace vindle::reports {

namespace reportnow {

namespace {

std::shared_ptr<spdlog::logger> log() { return vindle::logger("vindle_desktop::reports::reportnow"); }

std::string num(double v) { return fmt::format("{}", v); }

// An absent value becomes empty text, so the format strings in long_desc can take optional values
// without a test at each one.
template <class T>
std::string opt(const std::optional<T>& v) {
    if (!v) return {};
    if constexpr (std::is_same_v<T, std::string>)
        return *v;
    else if constexpr (std::is_same_v<T, double>)
        return num(*v);
    else
        return fmt::format("{}", *v);
}

// The first nine bytes of a commit, the whole of it when the ninth byte does
// not end a character.
std::string short_commit(std::string_view commit) {
    if (commit.size() <= 9) return std::string(commit);
    // A byte of the form 10xxxxxx at index 9 continues a character begun earlier, so a cut there
    // would split it. The size test above makes index 9 valid.
    if ((static_cast<unsigned char>(commit[9]) & 0xC0) == 0x80) return std::string(commit);
    return std::string(commit.substr(0, 9));
}

// The platform text picks the number, refined by device facts where they are known: "android"
// gives 5 for a tablet, 6 when the flag says it is none and 18 when the flag is absent. An iOS
// report without a device name gets 7, and an unknown platform gets 16, the same as "linux".
uint32_t engine_type(const Report& r) {
    const std::string_view p = r.app.platform;
    if (p == "windows") return 19;
    if (p == "macos") return 17;
    if (p == "linux") return 16;
    if (p == "android") {
        if (r.android && r.android->tablet) return *r.android->tablet ? 5 : 6;
        return 18;
    }
    if (p == "ios") return r.ios && r.ios->device && r.ios->device->starts_with("iPad") ? 8 : 7;
    return 16;
}

// Builds one line per known group of facts and leaves out a group that is absent. The result has
// no length limit of its own; payload_with_home caps it.
std::string long_desc(const Report& r) {
    std::vector<std::string> lines;
    lines.push_back(fmt::format("App {} ({})", r.app.version, short_commit(r.app.commit)));
    lines.push_back(fmt::format("OS {} {} {}", r.os.name, r.os.version, r.os.arch));
    lines.push_back(fmt::format("CPU {} {} threads {}", r.cpu.name, r.cpu.threads, r.cpu.features));
    const Memory& m = r.memory_mb;
    // Either memory figure may be missing. A total of 16384 with 8000 free gives "RAM 16384 MB
    // total, 8000 free", the free figure alone gives "RAM 8000 MB free", and neither gives no
    // line.
    if (m.total)
        lines.push_back(fmt::format("RAM {} MB total{}", *m.total,
                                    m.free_at_report ? fmt::format(", {} free", *m.free_at_report) : ""));
    else if (m.free_at_report)
        lines.push_back(fmt::format("RAM {} MB free", *m.free_at_report));
    for (const Gpu& g : r.gpus)
        lines.push_back(
            fmt::format("GPU {} {} {} driver {} {}", g.name, g.vendor, g.device, g.driver, g.api));
    if (const auto& d = r.display)
        lines.push_back(fmt::format("Display {}x{} scale {}{}", d->width, d->height, num(d->scale),
                                    d->refresh_hz ? fmt::format(" {}Hz", *d->refresh_hz) : ""));
    if (const auto& g = r.graphics) {
        std::string line = "Graphics tried ";
        for (size_t i = 0; i < g->api_tried.size(); ++i) {
            if (i) line += ',';
            line += g->api_tried[i];
        }
        // Appends to the line by reference, so the order of the calls below is the order in the
        // text. With "a" and "b" tried and "b" used, the line starts "Graphics tried a,b used b".
        auto part = [&](std::string_view word, const std::string& value) {
            line += fmt::format(" {} {}", word, value);
        };
        if (g->api_used) part("used", *g->api_used);
        if (g->renderer) part("renderer", *g->renderer);
        if (g->frames_on) part("frames", *g->frames_on);
        if (g->drawing_scale) part("scale", num(*g->drawing_scale));
        if (g->quality) part("quality", *g->quality);
        if (g->msaa) part("msaa", fmt::format("{}", *g->msaa));
        lines.push_back(std::move(line));
    }
    if (r.session_seconds) lines.push_back(fmt::format("Session {} s", *r.session_seconds));
    if (const auto& a = r.android) {
        // The flag has three states: absent gives empty text rather than "phone", so an unknown
        // form is not reported as a known one.
        const std::string form = !a->tablet ? "" : *a->tablet ? "tablet" : "phone";
        lines.push_back(fmt::format("Android {} {} {} GL {} {} API {}", opt(a->device), opt(a->soc), form,
                                    opt(a->gl_renderer), opt(a->gl_version), opt(a->api_level)));
    }
    if (const auto& i = r.ios)
        lines.push_back(fmt::format("iOS {} thermal {} low power {}", opt(i->device), opt(i->thermal_state),
                                    !i->low_power   ? ""
                                    : *i->low_power ? "true"
                                                    : "false"));
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

// Fills a budget of 4000 characters in order of importance: the crash's own fields, then the crash
// text, then as much of the end of the log as still fits. Paths are cut from each piece before its
// length is limited, so the limits apply to the text that is sent.
std::string crash_desc(const Report& r, const ReportExtras& x, std::optional<std::string_view> home) {
    std::string out;
    if (const auto& c = r.crash) {
        if (c->code) out += fmt::format("Code: {}\n", cut_paths_home(*c->code, home));
        if (c->module) out += fmt::format("Module: {}\n", cut_paths_home(*c->module, home));
        if (c->message) out += fmt::format("Reason: {}\n", cut_paths_home(*c->message, home));
    }
    if (x.crash_text && !only_white_space(*x.crash_text)) {
        out += cap(cut_paths_home(*x.crash_text, home), 1800);
        out += '\n';
    }
    if (x.log_tail) {
        // The 4 MiB limit bounds the memory a small but highly compressed stream can take. Bytes
        // that are not UTF-8 are replaced here, because the steps below count characters.
        const std::string raw = lossy_utf8(send::gunzip_prefix(*x.log_tail, 4u << 20));
        // 8000 characters are about twice what can fit, which leaves slack when path cutting
        // shortens the text. The view points into raw, and the later ones point into cut, so both
        // strings must outlive them.
        const std::string_view tail = std::string_view(raw).substr(last_chars_at(raw, 8000));
        const std::string cut = cut_paths_home(tail, home);
        const std::string_view text = trim_end(cut);
        // 3988 is 4000 less the 12 characters of the "--- log ---" line with its line feed. With
        // 1000 characters already written, room is 2988 and 1000 + 12 + 2988 makes 4000. The value
        // is signed because the earlier parts may exceed 3988, and an unsigned difference would
        // wrap to a huge room.
        const int64_t room = 3988 - static_cast<int64_t>(char_count(out));
        if (room > 0) {
            const size_t total = char_count(text);
            std::string_view kept = text.substr(last_chars_at(text, static_cast<size_t>(room)));
            // A text that fills the room has probably been cut inside a line, so the piece before
            // the first line feed is dropped. When there is no line feed, or nothing follows it,
            // the piece stays, since dropping it would leave no log at all.
            if (total >= static_cast<size_t>(room)) {
                const size_t nl = kept.find('\n');
                if (nl != std::string_view::npos && nl + 1 < kept.size()) kept = kept.substr(nl + 1);
            }
            if (!kept.empty()) {
                out += "--- log ---\n";
                out += kept;
            }
        }
    }
    return cap(out, 4000);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> Payload::fields() const {
    return {{"appID", fmt::format("{}", app_id)},
            {"categoryID", fmt::format("{}", category_id)},
            {"engineType", fmt::format("{}", engine_type)},
            {"engineVersion", engine_version},
            {"serverDesc", server_desc},
            {"gamechar", gamechar},
            {"emailAddress", email_address},
            {"resolution", resolution},
            {"shortDesc", short_desc},
            {"longDesc", long_desc},
            {"crashDesc", crash_desc},
            {"problemName", problem_name},
            {"problemDesc", problem_desc},
            {"deviceID", device_id}};
}

// Depends on the order in fields: the first three values are numbers and go out unquoted, the rest
// as JSON strings. A text field moved into the first three places would break the JSON.
std::string Payload::to_json() const {
    JsonWriter w;
    w.begin_object();
    const auto all = fields();
    for (size_t i = 0; i < all.size(); ++i) {
        w.key(all[i].first);
        if (i < 3)
            w.raw(all[i].second);
        else
            w.string(all[i].second);
    }
    w.end_object();
    return w.take();
}

// Limits the free-form texts one by one, so a long description cannot use up the space of another
// field. server_desc and email_address are not filled and go out as empty strings.
Payload payload_with_home(const Report& r, const ReportExtras& x, std::string_view device_id,
                          std::optional<std::string_view> home) {
    const GameTitle title = game_title(r.game);
    const std::string_view label = problem_label(r);
    Payload p;
    p.app_id = title.tracker_number;
    p.category_id = 68;
    p.engine_type = engine_type(r);
    p.engine_version = cap(fmt::format("{} - Vindle - {} {}", r.app.version, r.os.name, r.os.arch), 50);
    p.gamechar = cap(trim(x.character), 100);
    if (const auto& d = r.display) {
        // The window size wins over the display size: a 1280x720 window on a 1920x1080 display
        // gives "1280x720". A zero width or height leaves the resolution empty.
        const auto [w, h] = d->window ? *d->window : std::pair<uint32_t, uint32_t>(d->width, d->height);
        if (w != 0 && h != 0) p.resolution = cap(fmt::format("{}x{}", w, h), 20);
    }
    p.short_desc = cap(fmt::format("{}: {}", label, title.title), 100);
    p.long_desc = cap(long_desc(r), 1000);
    p.crash_desc = crash_desc(r, x, home);
    p.problem_name = cap(label, 50);
    p.problem_desc = cap(trim(x.description), 1000);
    p.device_id = std::string(device_id);
    return p;
}

Payload payload(const Report& report, const ReportExtras& extras, std::string_view device_id) {
    const auto home = home_directory();
    // The view points into the local home string, which lives until this call has returned.
    return payload_with_home(report, extras, device_id,
                             home ? std::optional<std::string_view>(*home) : std::nullopt);
}

const Tracker& Tracker::standard() {
    // The local static runs this block once, on the first call, even when several threads arrive
    // together. Later changes to the environment have no effect.
    static const Tracker t = [] {
        Tracker t;
        t.base_url = VINDLE_REPORTS_TRACKER_URL;
        // A variable that is set but empty counts as unset. Trailing slashes are then removed
        // because REPORT_PATH begins with one, so a base ending in "//" does not yield a path with
        // three.
        if (const char* url = std::getenv("VINDLE_REPORTS_URL"); url && url[0]) t.base_url = url;
        while (!t.base_url.empty() && t.base_url.back() == '/') t.base_url.pop_back();
        if (const char* ca = std::getenv("VINDLE_REPORTS_CA_FILE"); ca && ca[0]) t.ca_file = ca;
        return t;
    }();
    return t;
}

// Text that is empty, holds anything but digits after an optional plus sign, or is too large does
// not limit a send, so a damaged stamp cannot block reports for good.
bool limited_by(std::string_view text, int64_t now) {
    std::string_view t = trim(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    uint64_t last = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        // Tests before multiplying: while last is at most (UINT64_MAX - 9) / 10, last * 10 + 9
        // still fits in 64 bits.
        if (last > (UINT64_MAX - 9) / 10) return false;
        last = last * 10 + static_cast<uint64_t>(c - '0');
    }
    // The 128-bit type holds both the unsigned stamp and the signed time, so neither the mixed
    // signs nor the subtraction can overflow. The window is closed on both sides: at now = 1000,
    // stamps from 820 to 1180 limit the send and 819 does not. A stamp further ahead, as after the
    // clock was set back, does not block.
    const __int128 l = last, n = now;
    return n - static_cast<__int128>(SEND_INTERVAL_SECONDS) <= l &&
           l <= n + static_cast<__int128>(SEND_INTERVAL_SECONDS);
}

namespace {

// The answer's id: the first of "id", "ID", "bugID", "reportID" that is a
// non-empty string or a number.
std::optional<std::string> answer_id(std::string_view body) {
    auto tree = json_tree::parse(body);
    if (!tree || tree->kind != json_tree::Node::Kind::Object) return std::nullopt;
    // The outer loop runs over the names, so their order here beats the order in the body:
    // {"ID":7,"id":""} skips the empty "id" and gives "7".
    for (std::string_view name : {"id", "ID", "bugID", "reportID"}) {
        for (const auto& [k, v] : tree->members) {
            if (k != name) continue;
            using K = json_tree::Node::Kind;
            if (v.kind == K::String && !v.string.empty()) return v.string;
            if (v.kind == K::Unsigned) return fmt::format("{}", v.unsigned_value);
            if (v.kind == K::Integer) return fmt::format("{}", v.integer_value);
            if (v.kind == K::Float) return fmt::format("{}", v.float_value);
            break;  // the first member of that name decides
        }
    }
    return std::nullopt;
}

// The first "message" member decides, even if a later one is a string. With none, submit falls
// back to the raw body.
std::optional<std::string> answer_message(std::string_view body) {
    auto tree = json_tree::parse(body);
    if (!tree || tree->kind != json_tree::Node::Kind::Object) return std::nullopt;
    for (const auto& [k, v] : tree->members)
        if (k == "message") {
            if (v.kind == json_tree::Node::Kind::String) return v.string;
            return std::nullopt;
        }
    return std::nullopt;
}

// An exclusive advisory lock on a file, released with the object.
class FileLock {
public:
    explicit FileLock(const fs::path& path) {
        // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and
        // O_CLOEXEC keeps a started program from inheriting the descriptor and with it the lock.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        // Waits as long as another holder has the lock; a signal that interrupts the wait starts
        // it again.
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) break;
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would share the descriptor, and the second destructor would close a number that may
    // by then belong to another file.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

Outcome submit(const fs::path& dir, const Report& report, const ReportExtras& extras,
               std::string_view device_id, std::chrono::system_clock::time_point now,
               const Tracker& tracker) {
    // Built before the locks are taken, so unpacking the log and cutting paths does not hold up
    // another sender.
    const Payload p = payload(report, extras, device_id);
    const int64_t now_s = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();

    // One send at a time here, and one between the check and the write of
    // "last-send" among all the processes of this folder.
    static std::mutex in_flight;
    std::lock_guard one(in_flight);
    // The folder must exist before the lock file can be created in it.
    make_private_dirs(dir);
    FileLock lock(dir / "last-send.lock");

    // The time was read by the caller, before any wait for the locks. A sender that waited with
    // now = 1000 may find a stamp of 1005, which the two-sided window still counts as too soon. A
    // missing stamp file does not limit.
    if (auto last = read_file(dir / "last-send", 4096); last && limited_by(*last, now_s)) return TooSoon{};

    frontend_utils::https::Request request;
    request.method = "POST";
    request.url = tracker.base_url + std::string(REPORT_PATH);
    request.headers = {{"user-agent", "KelmoLauncher/" + report.app.version},
                       {"content-type", "application/json"}};
    request.body = p.to_json();
    request.ca_file = tracker.ca_file;
    request.connect_timeout = tracker.connect_timeout;
    request.head_timeout = tracker.head_timeout;
    request.body_timeout = tracker.body_timeout;
    request.body_limit = 64 * 1024;
    auto answer = frontend_utils::https::fetch(request);
    // This return, like those for refused reports below, writes no stamp, so a failed attempt does
    // not start the 180-second wait.
    if (!answer) return Failed{answer.error()};
    const std::string body = lossy_utf8(answer->body);
    const uint32_t status = answer->status;
    if (status >= 200 && status <= 299) {
        log()->info("Sent a report: {} {}", fmt::format("{} {}", status, answer->reason), cap(body, 300));
        Sent sent{answer_id(body)};
        // Repeated because the folder may have been removed during the exchange. The result of the
        // write is not looked at: the report has been accepted by then, and the outcome stays
        // Sent.
        make_private_dirs(dir);
        // A time before 1970 is stored as 0, since limited_by does not accept a minus sign.
        write_private_file(dir / "last-send", fmt::format("{}", now_s < 0 ? 0 : now_s));
        return sent;
    }
    if (status == 400) {
        auto message = answer_message(body);
        std::string text = cap(message ? *message : std::string(trim(body)), 300);
        log()->warn("The server rejected a report (400): {}", text);
        return Rejected{std::move(text)};
    }
    if (status == 429) return Busy{};
    return Failed{fmt::format("the server answered {}", status)};
}

}  // namespace reportnow

namespace send {

std::optional<std::string> gzip(std::string_view bytes) {
    z_stream z{};
    // Adding 16 to the window bits of 15 asks zlib for a gzip header and trailer instead of its
    // own format; gunzip_prefix passes the same sum.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    std::string out;
    // deflateBound gives the largest size the output can reach, so the single deflate call below
    // can finish without a loop. Any result but Z_STREAM_END is treated as failure.
    out.resize(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const size_t produced = out.size() - z.avail_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    return out;
}

std::string gunzip_prefix(std::string_view bytes, size_t limit) {
    z_stream z{};
    std::string out;
    if (inflateInit2(&z, 15 + 16) != Z_OK) return out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    char buf[65536];
    // Each round unpacks up to 64 KiB and appends it before looking at the result code, so
    // whatever came out ahead of an error or a cut-off stream is kept. The end of the stream also
    // leaves the loop, since Z_STREAM_END is not Z_OK.
    while (out.size() < limit) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const size_t got = sizeof buf - z.avail_out;
        // Clamps the last block, so the result never exceeds limit even if a whole buffer was
        // unpacked.
        out.append(buf, std::min(got, limit - out.size()));
        if (rc != Z_OK) break;
        if (got == 0 && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    return out;
}

std::optional<std::string> log_tail(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) {
        ::close(fd);
        return std::nullopt;
    }
    // A 5 MiB log is read from offset 1 MiB. The start may fall inside a line or a character; the
    // first line is then partial, and lossy_utf8 deals with the broken bytes.
    const off_t from = size > (4 << 20) ? size - (4 << 20) : 0;
    std::string bytes;
    bytes.resize(static_cast<size_t>(size - from));
    size_t done = 0;
    // pread may return less than asked, so this goes on until the measured size is reached. A log
    // that grows meanwhile is read only up to that size; one that shrinks ends the loop early, and
    // the resize below drops the unread rest.
    while (done < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + done, bytes.size() - done, from + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    const std::string text = lossy_utf8(bytes);
    // Lines end at line feeds (a carriage return before one is dropped); a
    // final line feed ends the last line rather than starting another.
    std::vector<std::string_view> lines;
    // The lines are views into text, so nothing is copied until the join. "a\r\nb\n" gives "a" and
    // "b".
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    const size_t first = lines.size() > 2000 ? lines.size() - 2000 : 0;
    std::string joined;
    joined.reserve(text.size());
    for (size_t i = first; i < lines.size(); ++i) {
        if (i > first) joined += '\n';
        joined += lines[i];
    }
    // An empty log still yields a valid gzip stream of no bytes; no value means that the file
    // could not be read or compressed.
    return gzip(joined);
}

}  // namespace send
}  // namespace vindle::reports
