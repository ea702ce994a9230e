// `TextSnapshot`: the characters of a clip's static texts, captured when the
// snapshot is made, with counting, reading and searching.

#include <cstdint>
#include <vector>

#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/context.hpp"
#include "core/display_object/text.hpp"

namespace vindle::avm1 {

namespace {

// The snapshot an object carries as its native state.
struct SnapshotData final : gc::Object {
    explicit SnapshotData(TextSnapshot s) : snapshot(std::move(s)) {}
    // Each entry holds a pointer to a collected text object, so the collector has to be shown them
    // here; without the visits a text could be freed while the snapshot still refers to it.
    void trace(gc::Tracer& t) const override {
        for (const TextSnapshot::Entry& e : snapshot.entries()) t.visit(e.text.gc());
    }
    TextSnapshot snapshot;
};

// Null for a null object, for one of another native kind and for one with no state, so the methods
// below need a single test. The kind check must come before the cast, which is unchecked; it holds
// because `attach` sets kind and state together.
const TextSnapshot* snapshot_of(Object o) {
    if (!o) return nullptr;
    const NativeObject& n = obj::native(o);
    if (n.kind != NativeKind::TextSnapshot || !n.state) return nullptr;
    return &gc::static_gc_cast<SnapshotData>(n.state)->snapshot;
}

// The constructor's body: a snapshot of the clip given as the one argument.
Result<Value> init(Activation& a, Object self, std::span<const Value> args) {
    // A wrong argument count or a value that is no clip is not an error: the object is simply left
    // without a snapshot, and only a failed conversion propagates.
    if (args.size() != 1 || !self) return Value();
    auto o = args[0].coerce_to_object(a);
    if (!o) return std::unexpected(o.error());
    if (!*o) return Value();
    const NativeObject& n = obj::native(*o);
    if (n.kind != NativeKind::MovieClip || !n.display) return Value();
    text_snapshot::attach(a, self, n.display);
    return Value();
}

// `new TextSnapshot(...)`: the new object, with or without a snapshot.
Result<Value> text_snapshot_construct(Activation& a, Object self, std::span<const Value> args) {
    auto r = init(a, self, args);
    if (!r) return r;
    // The object comes back even when `init` attached nothing; its getCount, getText and findText
    // then answer undefined.
    return self ? Value(self) : Value();
}

Result<Value> get_count(Activation&, Object self, std::span<const Value> args) {
    const TextSnapshot* s = snapshot_of(self);
    if (s == nullptr || !args.empty()) return Value();
    return Value(static_cast<double>(s->total()));
}

Result<Value> get_text(Activation& a, Object self, std::span<const Value> args) {
    const TextSnapshot* s = snapshot_of(self);
    if (s == nullptr || args.size() < 2 || args.size() > 3) return Value();
    auto start = args[0].coerce_to_i32(a);
    if (!start) return std::unexpected(start.error());
    auto end = args[1].coerce_to_i32(a);
    if (!end) return std::unexpected(end.error());
    // With two arguments the flag is false.
    const bool line_endings = args.size() == 3 && args[2].as_bool(a.swf_version);
    return Value(AvmString::make(a.gc(), s->get_text(*start, *end, line_endings)));
}

// Folds only A to Z ('A', 65, becomes 97); accented and other letters stay as they are, so they
// match only exactly.
uint16_t ascii_lower(uint16_t u) { return u >= 'A' && u <= 'Z' ? static_cast<uint16_t>(u + 32) : u; }

// Joins the entries' characters from `start` on and scans them, so a match may span two texts.
// With "Hello" at 0 and "World" at 5, a case-insensitive search for "low" from 2 scans "lloWorld",
// matches at 1 and returns 1 + 2 = 3.
Result<Value> find_text(Activation& a, Object self, std::span<const Value> args) {
    const TextSnapshot* s = snapshot_of(self);
    if (s == nullptr || args.size() != 3) return Value();
    auto start = args[0].coerce_to_i32(a);
    if (!start) return std::unexpected(start.error());
    auto text = args[1].coerce_to_string(a);
    if (!text) return std::unexpected(text.error());
    const bool case_sensitive = args[2].as_bool(a.swf_version);
    // Tested after the conversions, so a negative start still runs them and reports their errors.
    // The cast to `size_t` below relies on it.
    if (*start < 0) return Value(-1.0);
    const wstr::WStr needle = text->as_wstr();
    // An empty needle would otherwise match at once at the first position.
    if (needle.len() == 0) return Value(-1.0);
    // The characters from `start` on.
    std::vector<uint16_t> hay;
    const size_t from = static_cast<size_t>(*start);
    for (const TextSnapshot::Entry& e : s->entries()) {
        const size_t end = e.first + e.chars.len();
        if (end <= from) continue;
        const wstr::WStr chars = e.chars.as_wstr();
        // Only the entry that `from` falls inside is entered partway: with `first` 5 and `from` 7,
        // copying begins at its unit 2.
        for (size_t i = from > e.first ? from - e.first : 0; i < chars.len(); ++i)
            hay.push_back(chars.unit(i));
    }
    auto unit = [&](uint16_t u) { return case_sensitive ? u : ascii_lower(u); };
    // Also covers a start past the last character, which leaves `hay` empty.
    if (needle.len() > hay.size()) return Value(-1.0);
    for (size_t p = 0; p + needle.len() <= hay.size(); ++p) {
        size_t k = 0;
        while (k < needle.len() && unit(hay[p + k]) == unit(needle.unit(k))) ++k;
        if (k == needle.len()) {
            const uint64_t at = p + from;
            // `p` counts from `from`, hence the sum above; a position of 2^31 or more, beyond a
            // signed 32-bit integer, is reported as not found.
            return Value(at < (uint64_t{1} << 31) ? static_cast<double>(at) : -1.0);
        }
    }
    return Value(-1.0);
}

template <const char* Method>
Result<Value> text_snapshot_unsupported(Activation& a, Object, std::span<const Value>) {
    // Reports the call as a stub under its method name and leaves the arguments unconverted.
    a.context.encounter_stub(Stub::avm1_method("TextSnapshot", Method));
    return Value();
}

// Named arrays because a string literal cannot be a template argument; each gives
// `text_snapshot_unsupported` its own instance.
constexpr char SET_SELECTED[] = "setSelected";
constexpr char GET_SELECTED[] = "getSelected";
constexpr char GET_SELECTED_TEXT[] = "getSelectedText";
constexpr char HIT_TEST_TEXT_NEAR_POS[] = "hitTestTextNearPos";
constexpr char SET_SELECT_COLOR[] = "setSelectColor";
constexpr char GET_TEXT_RUN_INFO[] = "getTextRunInfo";

// Enumerable and deletable, from SWF 6.
constexpr uint16_t ATTRS = Attribute::VISIBLE_FROM_6;

}  // namespace

namespace text_snapshot {

std::span<const Declaration> proto_declarations() {
    // Built on the first call and kept for the program's life, so the returned span stays valid.
    static const std::vector<Declaration> table{
        Declaration::method("getCount", get_count, ATTRS),
        Declaration::method("setSelected", text_snapshot_unsupported<SET_SELECTED>, ATTRS),
        Declaration::method("getSelected", text_snapshot_unsupported<GET_SELECTED>, ATTRS),
        Declaration::method("getText", get_text, ATTRS),
        Declaration::method("getSelectedText", text_snapshot_unsupported<GET_SELECTED_TEXT>, ATTRS),
        Declaration::method("hitTestTextNearPos", text_snapshot_unsupported<HIT_TEST_TEXT_NEAR_POS>, ATTRS),
        Declaration::method("findText", find_text, ATTRS),
        Declaration::method("setSelectColor", text_snapshot_unsupported<SET_SELECT_COLOR>, ATTRS),
        Declaration::method("getTextRunInfo", text_snapshot_unsupported<GET_TEXT_RUN_INFO>, ATTRS),
    };
    return table;
}

gc::Gc<FunctionObject> payload(gc::Mutation& mc) {
    // A plain call runs `init` on its `this`; `new` goes through `text_snapshot_construct`, which
    // also returns the object.
    return mc.alloc<FunctionObject>(Executable::of_native(init), text_snapshot_construct);
}

void attach(Activation& a, Object self, DisplayObject clip) {
    if (!self) return;
    NativeObject n = NativeObject::of(NativeKind::TextSnapshot);
    n.state = gc::Gc<gc::Object>(a.gc().alloc<SnapshotData>(TextSnapshot::make(clip)));
    obj::set_native(a.gc(), self, n);
}

}  // namespace text_snapshot

}  // namespace vindle::avm1
