/*
 * Writes problem reports as JSON and reads them back strictly. to_json drives a JsonWriter through
 * write_report, field by field. In the other direction json_tree::parse feeds nlohmann's SAX
 * events to a TreeBuilder, and the read functions walk the resulting nodes through Reader::record,
 * stopping at the first error with its line and column. Both directions share the field names and
 * the notion of which fields may be absent, so a change to a field's name or presence has to be
 * made on both sides.
 */
#include "desktop/reports/report.hpp"

#include <cmath>
#include <iterator>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "desktop/reports/json_tree.hpp"

namespace vindle::reports {

// ---- errors

std::string ReadError::to_string() const {
    std::string_view what;
    switch (kind) {
        case Kind::Syntax: what = "syntax error"; break;
        case Kind::Type: what = "invalid type"; break;
        case Kind::Value: what = "invalid value"; break;
        case Kind::Length: what = "invalid length"; break;
        case Kind::Duplicate: what = "duplicate field"; break;
        case Kind::Missing: what = "missing field"; break;
        case Kind::Depth: what = "nested too deeply"; break;
    }
    return fmt::format("{}: {} at line {} column {}", what, detail, line, column);
}

// ---- writer

void JsonWriter::comma() {
    // first_ means that the next item needs no comma before it. Every value passes through here,
    // which also marks the following item as not the first.
    if (!first_) out_ += ',';
    first_ = false;
}
void JsonWriter::begin_object() {
    comma();
    out_ += '{';
    // The new object starts with no items, so its first key gets no comma.
    first_ = true;
}
void JsonWriter::end_object() {
    out_ += '}';
    // The object just closed is itself an item of whatever surrounds it, so a sibling after it
    // needs a comma, even when the object was empty.
    first_ = false;
}
void JsonWriter::begin_array() {
    comma();
    out_ += '[';
    first_ = true;
}
void JsonWriter::end_array() {
    out_ += ']';
    first_ = false;
}
void JsonWriter::key(std::string_view name) {
    // Writing the name as a string gives it the comma that separates it from the previous member.
    string(name);
    out_ += ':';
    // The value after the colon must not get a comma. Writing key a, number 1, key b, number 2
    // inside an object thus gives {"a":1,"b":2}.
    first_ = true;
}
void JsonWriter::raw(std::string_view json) {
    // The text is appended unchecked, so it must be exactly one complete JSON value; anything else
    // breaks the document around it.
    comma();
    out_ += json;
}
void JsonWriter::number(uint64_t v) {
    comma();
    fmt::format_to(std::back_inserter(out_), "{}", v);
}
void JsonWriter::number(double v) {
    comma();
    // JSON has no spelling for infinities and NaN. The optional number fields read the null back
    // as absent.
    if (!std::isfinite(v)) {
        out_ += "null";
        return;
    }
    // {fmt}'s shortest round-trip form; JSON has no "inf" and wants a digit
    // before any exponent, which that form always has.
    fmt::format_to(std::back_inserter(out_), "{}", v);
}
void JsonWriter::boolean(bool v) {
    comma();
    out_ += v ? "true" : "false";
}
void JsonWriter::null() {
    comma();
    out_ += "null";
}
void JsonWriter::string(std::string_view text) {
    comma();
    out_ += '"';
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // Copy one well-formed sequence, or put U+FFFD for a bad byte.
            size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
            // The length is checked first, so a sequence cut off at the end of the text is never
            // read past it. The bytes C3 A9 are copied as one character.
            if (len > 1 && i + len <= text.size() && is_valid_utf8(text.substr(i, len))) {
                out_.append(text.substr(i, len));
                i += len;
            } else {
                // Only the one bad byte is consumed, and reading resumes at the next. C3 followed
                // by "(" gives U+FFFD and then "(", so an ordinary character after a broken one is
                // not lost.
                out_ += "\xEF\xBF\xBD";
                ++i;
            }
            continue;
        }
        switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default:
                if (c < 0x20)
                    fmt::format_to(std::back_inserter(out_), "\\u{:04x}", c);
                else
                    out_ += static_cast<char>(c);
        }
        ++i;
    }
    out_ += '"';
}

namespace {

void opt_text(JsonWriter& w, std::string_view name, const std::optional<std::string>& v) {
    // An empty optional leaves out the whole member instead of writing null. The reader takes both
    // forms as absent.
    if (!v) return;
    w.key(name);
    w.string(*v);
}
void opt_u64(JsonWriter& w, std::string_view name, const std::optional<uint64_t>& v) {
    if (!v) return;
    w.key(name);
    w.number(*v);
}
void opt_u32(JsonWriter& w, std::string_view name, const std::optional<uint32_t>& v) {
    if (!v) return;
    w.key(name);
    // The cast picks the uint64_t overload; a bare uint32_t would be ambiguous between that one
    // and the double one.
    w.number(uint64_t(*v));
}
void opt_f64(JsonWriter& w, std::string_view name, const std::optional<double>& v) {
    if (!v) return;
    w.key(name);
    w.number(*v);
}
void opt_bool(JsonWriter& w, std::string_view name, const std::optional<bool>& v) {
    if (!v) return;
    w.key(name);
    w.boolean(*v);
}
void put_text(JsonWriter& w, std::string_view name, std::string_view v) {
    w.key(name);
    w.string(v);
}

}  // namespace

void write_crash(JsonWriter& w, const Crash& c) {
    // A crash with none of its fields set still writes {}, which keeps it distinct from a report
    // without a crash.
    w.begin_object();
    opt_text(w, "code", c.code);
    opt_text(w, "module", c.module);
    opt_text(w, "message", c.message);
    w.end_object();
}

// Members that read_report_node requires are written without a condition, empty strings included,
// so a written report never lacks one of them.
void write_report(JsonWriter& w, const Report& r) {
    w.begin_object();
    w.key("schema");
    w.number(uint64_t(r.schema));
    put_text(w, "kind", r.kind);
    opt_text(w, "reason", r.reason);
    opt_text(w, "description", r.description);
    put_text(w, "game", r.game);
    opt_text(w, "game_url", r.game_url);
    put_text(w, "time", r.time);
    opt_u64(w, "session_seconds", r.session_seconds);
    w.key("app");
    w.begin_object();
    put_text(w, "version", r.app.version);
    put_text(w, "commit", r.app.commit);
    put_text(w, "platform", r.app.platform);
    w.end_object();
    w.key("os");
    w.begin_object();
    put_text(w, "name", r.os.name);
    put_text(w, "version", r.os.version);
    put_text(w, "arch", r.os.arch);
    w.end_object();
    w.key("cpu");
    w.begin_object();
    put_text(w, "name", r.cpu.name);
    opt_u32(w, "cores", r.cpu.cores);
    w.key("threads");
    w.number(uint64_t(r.cpu.threads));
    put_text(w, "features", r.cpu.features);
    w.end_object();
    // The object appears even when all three numbers are absent, and then reads {}.
    w.key("memory_mb");
    w.begin_object();
    opt_u64(w, "total", r.memory_mb.total);
    opt_u64(w, "free_at_report", r.memory_mb.free_at_report);
    opt_u64(w, "process_peak", r.memory_mb.process_peak);
    w.end_object();
    // An empty list is left out; a report read without this member has the same empty list.
    if (!r.gpus.empty()) {
        w.key("gpus");
        w.begin_array();
        for (const Gpu& g : r.gpus) {
            w.begin_object();
            put_text(w, "name", g.name);
            put_text(w, "vendor", g.vendor);
            put_text(w, "device", g.device);
            // Driver and API are plain strings, so the empty string stands for "not known" and the
            // member is dropped.
            if (!g.driver.empty()) put_text(w, "driver", g.driver);
            if (!g.api.empty()) put_text(w, "api", g.api);
            opt_u64(w, "memory_budget_mb", g.memory_budget_mb);
            w.end_object();
        }
        w.end_array();
    }
    if (const auto& d = r.display) {
        w.key("display");
        w.begin_object();
        w.key("width");
        w.number(uint64_t(d->width));
        w.key("height");
        w.number(uint64_t(d->height));
        w.key("scale");
        w.number(d->scale);
        opt_u32(w, "refresh_hz", d->refresh_hz);
        opt_bool(w, "hdr", d->hdr);
        // The size is written as an array of two numbers, such as [1280,720], and read_display
        // accepts no other length.
        if (d->window) {
            w.key("window");
            w.begin_array();
            w.number(uint64_t(d->window->first));
            w.number(uint64_t(d->window->second));
            w.end_array();
        }
        w.end_object();
    }
    if (const auto& g = r.graphics) {
        w.key("graphics");
        w.begin_object();
        // Written even when empty, since read_graphics requires this list whenever a graphics
        // record is present.
        w.key("api_tried");
        w.begin_array();
        for (const auto& api : g->api_tried) w.string(api);
        w.end_array();
        opt_text(w, "api_used", g->api_used);
        opt_text(w, "renderer", g->renderer);
        opt_text(w, "frames_on", g->frames_on);
        opt_f64(w, "drawing_scale", g->drawing_scale);
        opt_text(w, "quality", g->quality);
        opt_u32(w, "msaa", g->msaa);
        w.end_object();
    }
    if (const auto& p = r.performance) {
        w.key("performance");
        w.begin_object();
        opt_f64(w, "frame_ms_median", p->frame_ms_median);
        opt_f64(w, "frame_ms_p95", p->frame_ms_p95);
        opt_f64(w, "game_fps", p->game_fps);
        w.end_object();
    }
    if (r.crash) {
        w.key("crash");
        write_crash(w, *r.crash);
    }
    if (const auto& a = r.android) {
        w.key("android");
        w.begin_object();
        opt_text(w, "device", a->device);
        opt_text(w, "soc", a->soc);
        opt_text(w, "gl_renderer", a->gl_renderer);
        opt_text(w, "gl_version", a->gl_version);
        opt_u32(w, "api_level", a->api_level);
        opt_bool(w, "tablet", a->tablet);
        w.end_object();
    }
    if (const auto& i = r.ios) {
        w.key("ios");
        w.begin_object();
        opt_text(w, "device", i->device);
        opt_text(w, "thermal_state", i->thermal_state);
        opt_bool(w, "low_power", i->low_power);
        w.end_object();
    }
    w.end_object();
}

std::string to_json(const Report& report) {
    JsonWriter w;
    write_report(w, report);
    return w.take();
}

// ---- document tree

namespace json_tree {

namespace {

// A byte iterator that tells how far the parser has read.
struct CountingIterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    // at moves through the text, base stays at its start, and consumed points at a counter that
    // copies of the iterator share with the TreeBuilder.
    const char* at = nullptr;
    const char* base = nullptr;
    size_t* consumed = nullptr;
    reference operator*() const { return *at; }
    // The counter is set to the absolute offset rather than raised by one, so advancing a copy
    // over the same character does not count it twice.
    CountingIterator& operator++() {
        ++at;
        *consumed = static_cast<size_t>(at - base);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& o) const { return at == o.at; }
};

// Receives the parser's events and builds the nodes. Open arrays and objects lie on stack_,
// outermost first, and a finished value is moved into the one on top. A handler that returns false
// makes the parser stop at once.
class TreeBuilder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = std::string;
    using binary_t = nlohmann::json::binary_t;

    // The counter must outlive the builder, which reads it each time a value is finished.
    explicit TreeBuilder(const size_t* consumed) : consumed_(consumed) {}

    bool null() { return value(Node{}); }
    bool boolean(bool v) {
        Node n;
        n.kind = Node::Kind::Bool;
        n.boolean = v;
        return value(std::move(n));
    }
    bool number_integer(number_integer_t v) {
        Node n;
        // Non-negative numbers are kept as Unsigned whichever event brings them, so an Integer
        // node is always negative. The text -0 becomes Unsigned 0.
        if (v >= 0) {
            n.kind = Node::Kind::Unsigned;
            n.unsigned_value = static_cast<uint64_t>(v);
        } else {
            n.kind = Node::Kind::Integer;
            n.integer_value = v;
        }
        return value(std::move(n));
    }
    bool number_unsigned(number_unsigned_t v) {
        Node n;
        n.kind = Node::Kind::Unsigned;
        n.unsigned_value = v;
        return value(std::move(n));
    }
    // nlohmann also sends whole numbers here when they don't fit 64 bits, so 18446744073709551616
    // becomes a Float and later fails wherever an integer is required.
    bool number_float(number_float_t v, const string_t&) {
        Node n;
        n.kind = Node::Kind::Float;
        n.float_value = v;
        return value(std::move(n));
    }
    bool string(string_t& v) {
        Node n;
        n.kind = Node::Kind::String;
        // The parser hands over its own buffer by reference and allows it to be moved from, which
        // saves a copy.
        n.string = std::move(v);
        return value(std::move(n));
    }
    // JSON text has no binary values; this handler exists because the SAX interface asks for it.
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Node::Kind::Object); }
    bool key(string_t& k) {
        // The name waits in the innermost container's slot until its value is complete, which for
        // a nested object may be many events later.
        pending_keys_.back() = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Node::Kind::Array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& e) {
        syntax_ = fmt::format("{}", e.what());
        // nlohmann counts the characters it has read, so the offending one lies one before that
        // count. The test keeps a position of 0 from wrapping around.
        syntax_at_ = position > 0 ? position - 1 : 0;
        return false;
    }

    std::optional<Node> root;
    bool too_deep = false;
    std::string syntax_;
    size_t syntax_at_ = 0;

private:
    bool open(Node::Kind kind) {
        // Sixty-four containers may be open at once; the sixty-fifth is refused before it is
        // pushed. No parse_error event follows a refusal, so the flag is what tells parse the
        // cause.
        if (stack_.size() >= MAX_DEPTH) {
            too_deep = true;
            return false;
        }
        Node n;
        n.kind = kind;
        stack_.push_back(std::move(n));
        // Arrays get a key slot too, though they never use it, so that both stacks stay equally
        // high and back() refers to the same container in each.
        pending_keys_.emplace_back();
        return true;
    }
    bool close() {
        // The finished container leaves both stacks before it is stored, so value sees its parent
        // on top, along with the name the parent keeps waiting for it.
        Node n = std::move(stack_.back());
        stack_.pop_back();
        pending_keys_.pop_back();
        return value(std::move(n));
    }
    bool value(Node n) {
        // This is how far the parser has read. A string or container ends right there, but a
        // number is known to be complete only once the next character has been taken: in [12] the
        // number's end is 4.
        n.end = *consumed_;
        // With nothing open, the value is the document itself.
        if (stack_.empty()) {
            root = std::move(n);
            return true;
        }
        Node& parent = stack_.back();
        if (parent.kind == Node::Kind::Array)
            parent.items.push_back(std::move(n));
        else
            parent.members.push_back(Node::Member{std::move(pending_keys_.back()), std::move(n)});
        return true;
    }
    // Points at the counter in parse that the iterators update.
    const size_t* consumed_;
    std::vector<Node> stack_;
    std::vector<std::string> pending_keys_;
};

}  // namespace

ReadError error_at(ReadError::Kind kind, std::string detail, std::string_view text, size_t at) {
    ReadError e;
    e.kind = kind;
    e.detail = std::move(detail);
    // An offset past the end is taken as the end, so the loop stays within the text.
    at = std::min(at, text.size());
    for (size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++e.line;
            e.column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++e.column;
        }
    }
    return e;
}

std::string_view describe(const Node& n) {
    switch (n.kind) {
        case Node::Kind::Null: return "null";
        case Node::Kind::Bool: return "a boolean";
        // Both kinds are integers to the reader of a message; the split only keeps the full
        // unsigned range apart from negative numbers.
        case Node::Kind::Unsigned:
        case Node::Kind::Integer: return "an integer";
        case Node::Kind::Float: return "a floating point number";
        case Node::Kind::String: return "a string";
        case Node::Kind::Array: return "a sequence";
        case Node::Kind::Object: return "a map";
    }
    return "a value";
}

std::expected<Node, ReadError> parse(std::string_view text) {
    // This one counter ties the parts together: the iterators write it while the parser reads, and
    // the builder copies it into each node.
    size_t consumed = 0;
    TreeBuilder builder(&consumed);
    CountingIterator first{text.data(), text.data(), &consumed};
    CountingIterator last{text.data() + text.size(), text.data(), &consumed};
    // By default sax_parse also demands that nothing but white space follows the document, so
    // trailing text is an error.
    const bool ok = nlohmann::json::sax_parse(first, last, &builder);
    // Checked first because a refusal for depth also makes ok false and would otherwise be
    // reported as a syntax error without a message.
    if (builder.too_deep)
        return std::unexpected(
            error_at(ReadError::Kind::Depth, fmt::format("more than {} levels", MAX_DEPTH), text, consumed));
    if (!ok || !builder.root)
        return std::unexpected(error_at(ReadError::Kind::Syntax,
                                        builder.syntax_.empty() ? "not a JSON document" : builder.syntax_,
                                        text, builder.syntax_.empty() ? consumed : builder.syntax_at_));
    return std::move(*builder.root);
}

}  // namespace json_tree

// ---- strict readers

namespace {

using json_tree::Node;
// What each reading step returns: the value, or the first error met.
template <class T>
using Result = std::expected<T, ReadError>;

// Checks nodes against the types a record wants. It holds only a view of the text, which must be
// the one the tree was parsed from, because node offsets are turned into lines and columns against
// it.
struct Reader {
    std::string_view text;

    ReadError fail(ReadError::Kind kind, std::string detail, const Node& at) const {
        // Errors point to where reading the value ended, not to where it began.
        return json_tree::error_at(kind, std::move(detail), text, at.end);
    }
    ReadError type(const Node& n, std::string_view expected) const {
        return fail(ReadError::Kind::Type, fmt::format("{}, expected {}", json_tree::describe(n), expected),
                    n);
    }

    // The word in what goes into the message only; max does the checking.
    Result<uint64_t> u64(const Node& n, uint64_t max, std::string_view what) const {
        if (n.kind == Node::Kind::Unsigned) {
            // With the u32 limit, 4294967295 passes and 4294967296 fails with "integer 4294967296,
            // expected u32".
            if (n.unsigned_value > max)
                return std::unexpected(fail(ReadError::Kind::Value,
                                            fmt::format("integer {}, expected {}", n.unsigned_value, what),
                                            n));
            return n.unsigned_value;
        }
        // A negative number is an integer of the wrong range, so it counts as a value error and
        // not a type error. A 3.0 falls through to the type error below.
        if (n.kind == Node::Kind::Integer)
            return std::unexpected(fail(ReadError::Kind::Value,
                                        fmt::format("integer {}, expected {}", n.integer_value, what), n));
        return std::unexpected(type(n, what));
    }
    Result<uint32_t> u32(const Node& n) const {
        auto v = u64(n, UINT32_MAX, "u32");
        if (!v) return std::unexpected(v.error());
        // Nothing is lost in the cast, since u64 has already refused anything larger.
        return static_cast<uint32_t>(*v);
    }
    // JSON does not tell 60 from 60.0, so whole numbers are accepted where a fraction is possible.
    // Integers beyond 2^53 may be rounded.
    Result<double> f64(const Node& n) const {
        switch (n.kind) {
            case Node::Kind::Float: return n.float_value;
            case Node::Kind::Unsigned: return static_cast<double>(n.unsigned_value);
            case Node::Kind::Integer: return static_cast<double>(n.integer_value);
            default: return std::unexpected(type(n, "f64"));
        }
    }
    Result<std::string> str(const Node& n) const {
        if (n.kind != Node::Kind::String) return std::unexpected(type(n, "a string"));
        return n.string;
    }
    Result<bool> boolean(const Node& n) const {
        if (n.kind != Node::Kind::Bool) return std::unexpected(type(n, "a boolean"));
        return n.boolean;
    }
    // Wraps another reading step so that null means absent. The result type is worked out from
    // what the inner step returns, so the same code serves numbers, strings and booleans.
    template <class F>
    auto optional(const Node& n, F&& inner) const
        -> Result<std::optional<typename decltype(inner(n))::value_type>> {
        using T = typename decltype(inner(n))::value_type;
        if (n.kind == Node::Kind::Null) return std::optional<T>();
        auto v = inner(n);
        if (!v) return std::unexpected(v.error());
        return std::optional<T>(std::move(*v));
    }

    // Walks an object's members in document order: unknown names are passed
    // over, a known name met twice fails, and after the closing brace the
    // first required member (in declaration order) still unseen fails.
    template <size_t N, class F>
    Result<void> record(const Node& n, std::string_view record_text,
                        const std::array<std::string_view, N>& names, const std::array<bool, N>& required,
                        F&& on) const {
        if (n.kind != Node::Kind::Object) return std::unexpected(type(n, record_text));
        // Marks which of the N names have appeared; the indexes here, in names and in required are
        // the same.
        std::array<bool, N> seen{};
        for (const auto& [name, value] : n.members) {
            size_t i = 0;
            while (i < N && names[i] != name) ++i;
            // Passing over unknown names lets a document carry additional members without being
            // refused.
            if (i == N) continue;
            if (seen[i])
                return std::unexpected(fail(ReadError::Kind::Duplicate, fmt::format("`{}`", name), value));
            // Set before the value is read, so a member that is null still counts as present: it
            // satisfies a required name here, and a second one with that name is a duplicate.
            seen[i] = true;
            // The callback gets the position in names, which is why each reader's cases or pointer
            // table must follow that order.
            if (auto r = on(i, value); !r) return r;
        }
        for (size_t i = 0; i < N; ++i)
            if (required[i] && !seen[i])
                return std::unexpected(fail(ReadError::Kind::Missing, fmt::format("`{}`", names[i]), n));
        return {};
    }
};

// Stores a successful result in target, or returns its error from the enclosing function or
// lambda. Inside a record callback that leaves only the callback; record then passes the error on,
// and the reader checks it once more. The do-while makes the whole a single statement, and expr is
// evaluated once.
#define VINDLE_TAKE(target, expr)                                       \
    do {                                                                \
        auto taken_ = (expr);                                           \
        if (!taken_) return std::unexpected(std::move(taken_.error())); \
        target = std::move(*taken_);                                    \
    } while (0)

Result<App> read_app(const Reader& rd, const Node& n) {
    App a;
    // The count is spelled out because the compiler cannot deduce N from braced lists.
    auto r = rd.record<3>(n, "struct App", {"version", "commit", "platform"}, {true, true, true},
                          [&](size_t i, const Node& v) -> Result<void> {
                              // The order must match the names above: index 1 is "commit" and so
                              // has to point at a.commit. A swap would compile and silently mix up
                              // the strings.
                              std::string* fields[] = {&a.version, &a.commit, &a.platform};
                              VINDLE_TAKE(*fields[i], rd.str(v));
                              return {};
                          });
    if (!r) return std::unexpected(r.error());
    return a;
}

Result<Os> read_os(const Reader& rd, const Node& n) {
    Os o;
    auto r = rd.record<3>(n, "struct Os", {"name", "version", "arch"}, {true, true, true},
                          [&](size_t i, const Node& v) -> Result<void> {
                              // Same order as the three names, as in read_app.
                              std::string* fields[] = {&o.name, &o.version, &o.arch};
                              VINDLE_TAKE(*fields[i], rd.str(v));
                              return {};
                          });
    if (!r) return std::unexpected(r.error());
    return o;
}

Result<Cpu> read_cpu(const Reader& rd, const Node& n) {
    Cpu c;
    auto r = rd.record<4>(n, "struct Cpu", {"name", "cores", "threads", "features"},
                          {true, false, true, true}, [&](size_t i, const Node& v) -> Result<void> {
                              switch (i) {
                                  case 0: VINDLE_TAKE(c.name, rd.str(v)); break;
                                  // The core count may be missing or null, both of which leave it
                                  // empty, while the thread count must be a number.
                                  case 1:
                                      VINDLE_TAKE(c.cores,
                                                  rd.optional(v, [&](const Node& x) { return rd.u32(x); }));
                                      break;
                                  case 2: VINDLE_TAKE(c.threads, rd.u32(v)); break;
                                  case 3: VINDLE_TAKE(c.features, rd.str(v)); break;
                              }
                              return {};
                          });
    if (!r) return std::unexpected(r.error());
    return c;
}

// This and the four helpers after it build a step that reads null as absent. The returned lambda
// refers to the reader instead of copying it, so it must be used while the reader is alive, as the
// callers do by calling it in the same expression.
auto opt_u64_of(const Reader& rd) {
    return [&rd](const Node& v) {
        return rd.optional(v, [&](const Node& x) { return rd.u64(x, UINT64_MAX, "u64"); });
    };
}
auto opt_u32_of(const Reader& rd) {
    return [&rd](const Node& v) { return rd.optional(v, [&](const Node& x) { return rd.u32(x); }); };
}
auto opt_f64_of(const Reader& rd) {
    return [&rd](const Node& v) { return rd.optional(v, [&](const Node& x) { return rd.f64(x); }); };
}
auto opt_str_of(const Reader& rd) {
    return [&rd](const Node& v) { return rd.optional(v, [&](const Node& x) { return rd.str(x); }); };
}
auto opt_bool_of(const Reader& rd) {
    return [&rd](const Node& v) { return rd.optional(v, [&](const Node& x) { return rd.boolean(x); }); };
}

Result<Memory> read_memory(const Reader& rd, const Node& n) {
    Memory m;
    auto r =
        rd.record<3>(n, "struct Memory", {"total", "free_at_report", "process_peak"}, {false, false, false},
                     [&](size_t i, const Node& v) -> Result<void> {
                         // No field is required, so {} is a valid record and leaves all three
                         // empty.
                         std::optional<uint64_t>* fields[] = {&m.total, &m.free_at_report, &m.process_peak};
                         VINDLE_TAKE(*fields[i], opt_u64_of(rd)(v));
                         return {};
                     });
    if (!r) return std::unexpected(r.error());
    return m;
}

Result<Gpu> read_gpu(const Reader& rd, const Node& n) {
    Gpu g;
    auto r =
        rd.record<6>(n, "struct Gpu", {"name", "vendor", "device", "driver", "api", "memory_budget_mb"},
                     {true, true, true, false, false, false}, [&](size_t i, const Node& v) -> Result<void> {
                         // The budget is the one field that is not a string, so it is handled
                         // before the table below, which has entries for indexes 0 to 4 only.
                         if (i == 5) {
                             VINDLE_TAKE(g.memory_budget_mb, opt_u64_of(rd)(v));
                             return {};
                         }
                         std::string* fields[] = {&g.name, &g.vendor, &g.device, &g.driver, &g.api};
                         // Driver and API may be missing, which leaves them empty, but a null is
                         // refused because they are plain strings.
                         VINDLE_TAKE(*fields[i], rd.str(v));
                         return {};
                     });
    if (!r) return std::unexpected(r.error());
    return g;
}

Result<Display> read_display(const Reader& rd, const Node& n) {
    Display d;
    auto r = rd.record<6>(
        n, "struct Display", {"width", "height", "scale", "refresh_hz", "hdr", "window"},
        {true, true, true, false, false, false}, [&](size_t i, const Node& v) -> Result<void> {
            switch (i) {
                case 0: VINDLE_TAKE(d.width, rd.u32(v)); break;
                case 1: VINDLE_TAKE(d.height, rd.u32(v)); break;
                case 2: VINDLE_TAKE(d.scale, rd.f64(v)); break;
                case 3: VINDLE_TAKE(d.refresh_hz, opt_u32_of(rd)(v)); break;
                case 4: VINDLE_TAKE(d.hdr, opt_bool_of(rd)(v)); break;
                case 5: {
                    // Null means that no window size is known, the same as a missing member.
                    if (v.kind == Node::Kind::Null) {
                        d.window.reset();
                        break;
                    }
                    if (v.kind != Node::Kind::Array)
                        return std::unexpected(rd.type(v, "an array of length 2"));
                    // The count is checked before the elements are touched, so items[0] and
                    // items[1] exist below. An array of three fails with "3 elements, expected an
                    // array of length 2".
                    if (v.items.size() != 2)
                        return std::unexpected(rd.fail(
                            ReadError::Kind::Length,
                            fmt::format("{} elements, expected an array of length 2", v.items.size()), v));
                    std::pair<uint32_t, uint32_t> pair;
                    VINDLE_TAKE(pair.first, rd.u32(v.items[0]));
                    VINDLE_TAKE(pair.second, rd.u32(v.items[1]));
                    d.window = pair;
                    break;
                }
            }
            return {};
        });
    if (!r) return std::unexpected(r.error());
    return d;
}

Result<Graphics> read_graphics(const Reader& rd, const Node& n) {
    Graphics g;
    auto r = rd.record<7>(
        n, "struct Graphics",
        {"api_tried", "api_used", "renderer", "frames_on", "drawing_scale", "quality", "msaa"},
        {true, false, false, false, false, false, false}, [&](size_t i, const Node& v) -> Result<void> {
            switch (i) {
                case 0:
                    // The list itself must be present, but it may be empty.
                    if (v.kind != Node::Kind::Array) return std::unexpected(rd.type(v, "a sequence"));
                    g.api_tried.clear();
                    for (const Node& item : v.items) {
                        // One element that is not a string fails the whole report; none is
                        // skipped.
                        std::string s;
                        VINDLE_TAKE(s, rd.str(item));
                        g.api_tried.push_back(std::move(s));
                    }
                    break;
                case 1: VINDLE_TAKE(g.api_used, opt_str_of(rd)(v)); break;
                case 2: VINDLE_TAKE(g.renderer, opt_str_of(rd)(v)); break;
                case 3: VINDLE_TAKE(g.frames_on, opt_str_of(rd)(v)); break;
                case 4: VINDLE_TAKE(g.drawing_scale, opt_f64_of(rd)(v)); break;
                case 5: VINDLE_TAKE(g.quality, opt_str_of(rd)(v)); break;
                case 6: VINDLE_TAKE(g.msaa, opt_u32_of(rd)(v)); break;
            }
            return {};
        });
    if (!r) return std::unexpected(r.error());
    return g;
}

Result<Performance> read_performance(const Reader& rd, const Node& n) {
    Performance p;
    auto r =
        rd.record<3>(n, "struct Performance", {"frame_ms_median", "frame_ms_p95", "game_fps"},
                     {false, false, false}, [&](size_t i, const Node& v) -> Result<void> {
                         std::optional<double>* fields[] = {&p.frame_ms_median, &p.frame_ms_p95, &p.game_fps};
                         // The numbers go through f64, so a frame rate written as 60 reads the
                         // same as 60.0.
                         VINDLE_TAKE(*fields[i], opt_f64_of(rd)(v));
                         return {};
                     });
    if (!r) return std::unexpected(r.error());
    return p;
}

Result<Crash> read_crash_node(const Reader& rd, const Node& n) {
    Crash c;
    auto r = rd.record<3>(n, "struct Crash", {"code", "module", "message"}, {false, false, false},
                          [&](size_t i, const Node& v) -> Result<void> {
                              // The order follows the three names. All are optional, so {} gives a
                              // crash record with nothing in it.
                              std::optional<std::string>* fields[] = {&c.code, &c.module, &c.message};
                              VINDLE_TAKE(*fields[i], opt_str_of(rd)(v));
                              return {};
                          });
    if (!r) return std::unexpected(r.error());
    return c;
}

Result<Android> read_android(const Reader& rd, const Node& n) {
    Android a;
    auto r = rd.record<6>(
        n, "struct Android", {"device", "soc", "gl_renderer", "gl_version", "api_level", "tablet"},
        {false, false, false, false, false, false}, [&](size_t i, const Node& v) -> Result<void> {
            switch (i) {
                case 4: VINDLE_TAKE(a.api_level, opt_u32_of(rd)(v)); break;
                case 5: VINDLE_TAKE(a.tablet, opt_bool_of(rd)(v)); break;
                // Only indexes 0 to 3 get here, matching the four strings in the table; the number
                // and the boolean have cases of their own above. A new name placed among the first
                // four would shift them.
                default: {
                    std::optional<std::string>* fields[] = {&a.device, &a.soc, &a.gl_renderer, &a.gl_version};
                    VINDLE_TAKE(*fields[i], opt_str_of(rd)(v));
                }
            }
            return {};
        });
    if (!r) return std::unexpected(r.error());
    return a;
}

Result<Ios> read_ios(const Reader& rd, const Node& n) {
    Ios o;
    auto r = rd.record<3>(n, "struct Ios", {"device", "thermal_state", "low_power"}, {false, false, false},
                          [&](size_t i, const Node& v) -> Result<void> {
                              switch (i) {
                                  case 0: VINDLE_TAKE(o.device, opt_str_of(rd)(v)); break;
                                  // The boolean needs its own case, so this record uses a switch
                                  // instead of a pointer table.
                                  case 1: VINDLE_TAKE(o.thermal_state, opt_str_of(rd)(v)); break;
                                  case 2: VINDLE_TAKE(o.low_power, opt_bool_of(rd)(v)); break;
                              }
                              return {};
                          });
    if (!r) return std::unexpected(r.error());
    return o;
}

// An optional sub-record: null reads as absent.
template <class T, class F>
Result<std::optional<T>> opt_record(const Reader& rd, const Node& v, F&& read) {
    if (v.kind == Node::Kind::Null) return std::optional<T>();
    // The sub-record's own errors pass through unchanged and already carry their position.
    auto r = read(rd, v);
    if (!r) return std::unexpected(r.error());
    return std::optional<T>(std::move(*r));
}

// Reads the outermost record. The position of a name in the list is also its index in required and
// its case in the switch, so a new field is best added at the end, with both array sizes and the
// record count raised together.
Result<Report> read_report_node(const Reader& rd, const Node& n) {
    Report rep;
    rep.kind.clear();
    constexpr std::array<std::string_view, 19> names = {
        "schema",          "kind",        "reason", "description", "game",      "game_url", "time",
        "session_seconds", "app",         "os",     "cpu",         "memory_mb", "gpus",     "display",
        "graphics",        "performance", "crash",  "android",     "ios"};
    constexpr std::array<bool, 19> required = {true,  true,  false, false, true,  false, true,
                                               false, true,  true,  true,  false, false, false,
                                               false, false, false, false, false};
    auto r = rd.record<19>(n, "struct Report", names, required, [&](size_t i, const Node& v) -> Result<void> {
        switch (i) {
            // The schema only has to fit 32 bits; its value is kept and not compared with anything
            // here.
            case 0: VINDLE_TAKE(rep.schema, rd.u32(v)); break;
            case 1: VINDLE_TAKE(rep.kind, rd.str(v)); break;
            case 2: VINDLE_TAKE(rep.reason, opt_str_of(rd)(v)); break;
            case 3: VINDLE_TAKE(rep.description, opt_str_of(rd)(v)); break;
            case 4: VINDLE_TAKE(rep.game, rd.str(v)); break;
            case 5: VINDLE_TAKE(rep.game_url, opt_str_of(rd)(v)); break;
            case 6: VINDLE_TAKE(rep.time, rd.str(v)); break;
            case 7: VINDLE_TAKE(rep.session_seconds, opt_u64_of(rd)(v)); break;
            case 8: VINDLE_TAKE(rep.app, read_app(rd, v)); break;
            case 9: VINDLE_TAKE(rep.os, read_os(rd, v)); break;
            case 10: VINDLE_TAKE(rep.cpu, read_cpu(rd, v)); break;
            // The memory record may be missing but not null, since read_memory accepts nothing but
            // an object.
            case 11: VINDLE_TAKE(rep.memory_mb, read_memory(rd, v)); break;
            case 12:
                // Unlike the optional records below, null is refused here; a report without GPUs
                // leaves the member out or gives an empty array.
                if (v.kind != Node::Kind::Array) return std::unexpected(rd.type(v, "a sequence"));
                rep.gpus.clear();
                for (const Node& item : v.items) {
                    Gpu g;
                    VINDLE_TAKE(g, read_gpu(rd, item));
                    rep.gpus.push_back(std::move(g));
                }
                break;
            // From here on null and a missing member mean the same, while a present record is read
            // in full and must be valid.
            case 13: VINDLE_TAKE(rep.display, opt_record<Display>(rd, v, read_display)); break;
            case 14: VINDLE_TAKE(rep.graphics, opt_record<Graphics>(rd, v, read_graphics)); break;
            case 15: VINDLE_TAKE(rep.performance, opt_record<Performance>(rd, v, read_performance)); break;
            case 16: VINDLE_TAKE(rep.crash, opt_record<Crash>(rd, v, read_crash_node)); break;
            case 17: VINDLE_TAKE(rep.android, opt_record<Android>(rd, v, read_android)); break;
            case 18: VINDLE_TAKE(rep.ios, opt_record<Ios>(rd, v, read_ios)); break;
        }
        return {};
    });
    if (!r) return std::unexpected(r.error());
    return rep;
}

#undef VINDLE_TAKE

}  // namespace

// The text serves only to place errors, so it must be the one this node was parsed from, even when
// the node is just a part of a larger document.
std::expected<Report, ReadError> read_report(const json_tree::Node& node, std::string_view text) {
    return read_report_node(Reader{text}, node);
}

// Reads a crash record that stands by itself, with the same rules as the one inside a report.
std::expected<Crash, ReadError> read_crash(const json_tree::Node& node, std::string_view text) {
    return read_crash_node(Reader{text}, node);
}

std::expected<Report, ReadError> report_from_json(std::string_view text) {
    // The nodes own their strings, so the finished report keeps no reference to the text.
    auto tree = json_tree::parse(text);
    if (!tree) return std::unexpected(tree.error());
    return read_report(*tree, text);
}

}  // namespace vindle::reports
