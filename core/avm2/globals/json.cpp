// JSON.parse's native half and JSON.stringify. Text is read strictly, straight
// into script values (a repeated key keeps its first place and its last
// value); with a reviver, into an ordered JSON value first, then made into
// script values bottom-up through the reviver. Stringify builds the same kind of
// value from script values and writes it compactly or indented.
//
// Nesting is bounded both ways: parsing refuses the 128th nested container
// (SyntaxError 1132), and stringify stops deep acyclic data with error 1023
// (a stack overflow) at 1024 nested containers instead of exhausting the
// native stack; a container that holds itself is TypeError 1129.

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/function_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2::globals::json {

namespace {

using Json = nlohmann::ordered_json;

constexpr int PARSE_MAX_DEPTH = 127;
constexpr size_t STRINGIFY_MAX_DEPTH = 1024;
constexpr int32_t INT29_MIN = -268435456;
constexpr int32_t INT29_MAX = 268435455;

Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

Multiname public_name(Activation& activation, common::AvmString name) {
    Avm2& avm2 = activation.avm2();
    return Multiname::new_qname(avm2.namespaces.public_for(avm2.root_api_version), name);
}

std::string utf8_of(common::AvmString s) { return std::string(s.as_wstr().to_utf8_lossy().view()); }

// The int a double stands for, when it is one in the 29-bit range (-0 is not).
std::optional<int32_t> int29_of(double d) {
    if (!(d >= INT29_MIN && d <= INT29_MAX)) return std::nullopt;
    int32_t i = static_cast<int32_t>(d);
    double back = static_cast<double>(i);
    if (std::memcmp(&back, &d, sizeof d) != 0) return std::nullopt;
    return i;
}

Value number_value(double d) {
    if (auto i = int29_of(d)) return Value::integer(*i);
    return Value::number(d);
}

Error syntax_error_1132(Activation& activation) {
    return make_error_no_args_runtime(activation, 1132, syntax_error);
}

Result<Value> revive(Activation& activation, const Value& reviver, Value key, Value value) {
    Value args[] = {key, value};
    return call_value(activation, reviver, Value::null(), args);
}

Result<Value> to_script(Activation& activation, const Json& j, const Value& reviver) {
    gc::Mutation& mc = activation.gc();
    switch (j.type()) {
        case Json::value_t::null: return Value::null();
        case Json::value_t::boolean: return Value::boolean(j.get<bool>());
        case Json::value_t::string:
            return Value::string(common::AvmString::new_utf8(mc, j.get_ref<const std::string&>()));
        case Json::value_t::number_integer: return number_value(static_cast<double>(j.get<int64_t>()));
        case Json::value_t::number_unsigned: return number_value(static_cast<double>(j.get<uint64_t>()));
        case Json::value_t::number_float: return number_value(j.get<double>());
        case Json::value_t::array: {
            Object array = array_from_storage(activation, ArrayStorage());
            uint32_t index = 0;
            for (const Json& element : j) {
                Value v = VINDLE_TRY(to_script(activation, element, reviver));
                if (!reviver.is_nullish())
                    v = VINDLE_TRY(revive(activation, reviver, Value::from_u32(index), v));
                if (!array.as<ArrayObjectData>()->storage_mut(mc)->set(index, v))
                    return fail(make_out_of_memory_error(activation));
                ++index;
            }
            return Value::object(array);
        }
        case Json::value_t::object: {
            Object obj = ScriptObject::new_object(mc, activation.avm2().classes().object);
            for (const auto& [key, member] : j.items()) {
                Value v = VINDLE_TRY(to_script(activation, member, reviver));
                common::AvmString name = common::AvmString::new_utf8(mc, key);
                if (!reviver.is_nullish()) {
                    v = VINDLE_TRY(revive(activation, reviver, Value::string(name), v));
                    if (v.is_undefined()) {
                        VINDLE_TRY(obj.delete_property_local(public_name(activation, name), activation));
                        continue;
                    }
                }
                VINDLE_TRY(obj.set_dynamic_property(name, v, activation));
            }
            return Value::object(obj);
        }
        default: return Value::undefined();
    }
}

// Builds script values as a text without a reviver is read: containers are
// made as they open and filled as their members end, with no JSON tree between.
class ScriptBuilder {
public:
    explicit ScriptBuilder(Activation& activation) : activation_(activation) { first_shape_.fill(NO_SHAPE); }

    struct Key {
        common::AvmString name;
        DynamicKey table_key;
        uint64_t hash = 0;  // the table key's `slot_hash`
        // Latin-1 units with no quote, backslash or control unit: a text
        // whose units are the name's, then a quote, writes this name.
        bool plain = false;
    };

    bool value(Value v) { return put(v); }
    bool string(wstr::WStr s) { return put(Value::string(common::AvmString::make(activation_.gc(), s))); }
    bool start_object() {
        if (!open()) return false;
        Object obj = ScriptObject::new_object(activation_.gc(), activation_.avm2().classes().object);
        // The object is new and no collection step runs while the text is
        // read, so this one barrier stands for every member it is given.
        activation_.gc().write_barrier(obj.ptr());
        open_.push_back(Open{obj, false});
        open_.back().first = member_keys_.size();
        return true;
    }
    // The next member's name; `hash` is the name's string-key hash.
    void key(wstr::WStr k, uint64_t hash) {
        // Records repeat their keys: each distinct key is made once, with its
        // table key (up to a bound, so a text of many keys keeps no large table).
        if (kept_.empty()) {
            kept_.resize(KEPT_SLOTS);
            shapes_.resize(SHAPES);
        }
        const uint32_t mask = KEPT_SLOTS - 1;
        for (uint32_t i = static_cast<uint32_t>(hash) & mask;; i = (i + 1) & mask) {
            Kept& kept = kept_[i];
            if (!kept.key.name) {
                Key made = make_key(k, hash);
                if (kept_count_ < MAX_KEPT_KEYS) {
                    kept = Kept{hash, made};
                    ++kept_count_;
                }
                open_.back().key = made;
                return;
            }
            if (kept.text_hash == hash && same_text(kept.key.name.as_wstr(), k)) {
                open_.back().key = kept.key;
                return;
            }
        }
    }
    // The name the innermost object's next member likely has, when it can be
    // matched against the text's units: the next name of the shape the
    // object follows, or for a first member the first name of the shape last
    // taken at this depth. Null when there is no such guess.
    const Key* guess_key() const {
        const Open& o = open_.back();
        uint8_t at = o.shape;
        if (at == NO_SHAPE) {
            if (o.members != 0 || shapes_.empty()) return nullptr;
            at = first_shape_[open_.size()];
            if (at == NO_SHAPE) return nullptr;
        }
        const Shape& s = shapes_[at];
        if (o.members >= s.n || !s.keys[o.members].plain) return nullptr;
        return &s.keys[o.members];
    }
    // The next member's name, the guessed one (the text has written it).
    void take_key(const Key& k) { open_.back().key = k; }
    bool end_object() {
        Open& o = open_.back();
        if (o.shape != NO_SHAPE && o.members != shapes_[o.shape].n && !unfollow(o, o.members)) return false;
        if (o.shape != NO_SHAPE)
            --shapes_[o.shape].followers;
        else
            record(o);
        member_keys_.resize(o.first);
        return close();
    }
    bool start_array() {
        if (!open()) return false;
        open_.push_back(Open{Object(), true});
        open_.back().first = elements_.size();
        return true;
    }
    bool end_array() {
        // The elements, gathered as they ended, become the array's dense
        // storage in one step (as setting them in order would leave it).
        const size_t first = open_.back().first;
        std::span<const Value> elements(elements_.data() + first, elements_.size() - first);
        Object array;
        if (elements.size() <= ArrayStorage::SPARSE_LENGTH) {
            array = array_from_storage(activation_, ArrayStorage::from_args(elements));
        } else {
            array = array_from_storage(activation_, ArrayStorage());
            for (size_t i = 0; i < elements.size(); ++i)
                if (!array.as<ArrayObjectData>()->storage_mut(activation_.gc())->set(i, elements[i])) {
                    error_ = make_out_of_memory_error(activation_);
                    return false;
                }
        }
        elements_.resize(first);
        open_.back().container = array;
        return close();
    }
    size_t depth() const { return open_.size(); }
    bool in_array() const { return open_.back().array; }

    // The value read, or the error that stopped the reading.
    Result<Value> result() {
        if (error_) return fail(std::move(*error_));
        if (too_deep_ || !done_) return fail(syntax_error_1132(activation_));
        return root_;
    }
    void finish(bool ok) { done_ = ok && open_.empty(); }

private:
    static constexpr uint8_t NO_SHAPE = 0xFF;
    struct Open {
        Object container;  // an object's; an array is made when it ends
        bool array;
        // An array's first element in `elements_`, an object's first member
        // name in `member_keys_`.
        size_t first = 0;
        Key key = {};
        uint32_t members = 0;      // an object's members so far
        uint8_t shape = NO_SHAPE;  // the shape an object's table follows
    };
    // Records repeat their member names in the same order, and a table
    // filled with the same keys in the same order always ends the same. A
    // shape keeps, for the objects whose first name falls on it, the names of
    // the last one filled by insertion (up to SHAPE_MAX distinct names) and
    // the slots they took. A later object whose names come in
    // that order has its table made at once at the final capacity, each
    // member put straight into its slot; one whose names part from the
    // shape's is filled again by insertion from the start.
    static constexpr uint32_t SHAPE_MAX = 16;
    struct Shape {
        uint32_t n = 0;  // 0: none
        uint32_t capacity = 0;
        uint32_t followers = 0;  // objects open that follow it (it is kept while they do)
        std::array<Key, SHAPE_MAX> keys;
        std::array<uint8_t, SHAPE_MAX> slots;
    };
    static constexpr size_t SHAPES = 8;
    static size_t shape_index(uint64_t first_hash) { return (first_hash >> 3) & (SHAPES - 1); }
    struct Kept {
        uint64_t text_hash = 0;
        Key key = {};
    };

    // Narrow texts (most names) compared in line.
    static bool same_text(wstr::WStr a, wstr::WStr b) {
        if (a.is_wide() || b.is_wide()) return a == b;
        return a.len() == b.len() && std::memcmp(a.units8().data(), b.units8().data(), a.len()) == 0;
    }
    Key make_key(wstr::WStr k, uint64_t hash) {
        common::AvmString name = common::AvmString::make(activation_.gc(), k);
        DynamicKey table_key = name_to_key(name);
        const bool plain = !k.is_wide() && std::none_of(k.units8().begin(), k.units8().end(), [](uint8_t c) {
            return c < 0x20 || c == '"' || c == '\\';
        });
        return Key{name, table_key, table_key.kind() == DynamicKeyKind::String ? hash : slot_hash(table_key),
                   plain};
    }

    // Refuses the container that would be the 128th one open.
    bool open() {
        if (open_.size() >= static_cast<size_t>(PARSE_MAX_DEPTH)) {
            too_deep_ = true;
            return false;
        }
        return true;
    }
    bool close() {
        Value v = Value::object(open_.back().container);
        open_.pop_back();
        return put(v);
    }
    bool put(Value v) {
        if (open_.empty()) {
            root_ = v;
            return true;
        }
        Open& o = open_.back();
        if (o.array) {
            elements_.push_back(v);
            return true;
        }
        // A new Object's own dynamic property, set as `set_dynamic_property`
        // sets it, with the key made once for the text (the object took its
        // barrier when it opened).
        PropertyMap& map = o.container.data().values_mut();
        const uint32_t i = o.members++;
        if (o.shape != NO_SHAPE) {
            const Shape& s = shapes_[o.shape];
            if (i < s.n && s.keys[i].table_key == o.key.table_key) {
                map.place(s.slots[i], o.key.table_key, o.key.hash, v);
                return true;
            }
            if (!unfollow(o, i)) return false;
        } else if (i == 0 && !shapes_.empty()) {
            const size_t at = shape_index(o.key.hash);
            Shape& s = shapes_[at];
            if (s.n != 0 && s.keys[0].table_key == o.key.table_key && map.start_layout(s.capacity)) {
                ++s.followers;
                o.shape = static_cast<uint8_t>(at);
                first_shape_[open_.size()] = o.shape;
                map.place(s.slots[0], o.key.table_key, o.key.hash, v);
                return true;
            }
        }
        if (i < SHAPE_MAX) member_keys_.push_back(o.key);
        if (!map.insert_hashed(o.key.table_key, o.key.hash, v)) {
            error_ = make_out_of_memory_error(activation_);
            return false;
        }
        return true;
    }

    // Leaves the shape an object followed: its `placed` members so far (the
    // shape's first ones, in order) are inserted again into a new table.
    bool unfollow(Open& o, uint32_t placed) {
        Shape& s = shapes_[o.shape];
        --s.followers;
        o.shape = NO_SHAPE;
        PropertyMap& map = o.container.data().values_mut();
        std::array<Value, SHAPE_MAX> values;
        for (uint32_t k = 0; k < placed; ++k) values[k] = map.entry_at(s.slots[k])->value;
        map = PropertyMap();
        for (uint32_t k = 0; k < placed; ++k) {
            member_keys_.push_back(s.keys[k]);
            if (!map.insert_hashed(s.keys[k].table_key, s.keys[k].hash, values[k])) {
                error_ = make_out_of_memory_error(activation_);
                return false;
            }
        }
        return true;
    }

    // Keeps the names of an object filled by insertion and the slots they took.
    void record(const Open& o) {
        const PropertyMap& map = o.container.data().values();
        if (o.members == 0 || o.members > SHAPE_MAX || map.len() != o.members || shapes_.empty()) return;
        const Key* keys = member_keys_.data() + o.first;
        const size_t at = shape_index(keys[0].hash);
        Shape& s = shapes_[at];
        if (s.followers != 0) return;
        first_shape_[open_.size()] = static_cast<uint8_t>(at);
        s.n = o.members;
        s.capacity = map.capacity();
        for (uint32_t k = 0; k < o.members; ++k) {
            s.keys[k] = keys[k];
            s.slots[k] = static_cast<uint8_t>(map.slot_of(keys[k].table_key, keys[k].hash));
        }
    }

    static constexpr size_t MAX_KEPT_KEYS = 1024;
    static constexpr uint32_t KEPT_SLOTS = 2048;  // at most half of them taken

    Activation& activation_;
    std::vector<Open> open_;
    std::vector<Kept> kept_;  // made at the first member name
    size_t kept_count_ = 0;
    std::vector<Value> elements_;   // of the arrays open, innermost last
    std::vector<Key> member_keys_;  // of the objects open filled by insertion
    std::vector<Shape> shapes_;     // made at the first member name
    // By the number of containers open: the shape an object there took or
    // recorded last.
    std::array<uint8_t, PARSE_MAX_DEPTH + 1> first_shape_;
    Value root_ = Value::undefined();
    std::optional<Error> error_;
    bool too_deep_ = false;
    bool done_ = false;
};

// The reader of texts without a reviver, over the text's own units. It takes
// what the strict reader of the reviving path takes and refuses what it
// refuses: the grammar without extensions, whitespace of space, tab, line
// feed and carriage return, no unit below U+0020 inside a string, an escaped
// surrogate only as a pair of escapes; the text is read as its UTF-8 reading,
// so an unpaired surrogate in it stands for U+FFFD. A number without a point
// or an exponent reads as the integer it writes (so "-0" is 0); a number that
// is not finite is refused.
template <class Unit>
class JsonTextReader {
public:
    JsonTextReader(std::span<const Unit> text, ScriptBuilder& builder)
        : p_(text.data()), end_(text.data() + text.size()), b_(builder) {}

    // True when the whole text was one value and every member was taken.
    bool read() {
        for (;;) {
            // A value is next.
            skip_space();
            if (p_ == end_) return false;
            const Unit c = *p_;
            if (c == '{') {
                ++p_;
                if (!b_.start_object()) return false;
                skip_space();
                if (p_ != end_ && *p_ == '}') {
                    ++p_;
                    if (!b_.end_object()) return false;
                } else {
                    if (!member_name()) return false;
                    continue;
                }
            } else if (c == '[') {
                ++p_;
                if (!b_.start_array()) return false;
                skip_space();
                if (p_ != end_ && *p_ == ']') {
                    ++p_;
                    if (!b_.end_array()) return false;
                } else {
                    continue;
                }
            } else if (!scalar(c)) {
                return false;
            }
            // After a value: the containers it ends, up to the next value.
            for (;;) {
                skip_space();
                if (b_.depth() == 0) return p_ == end_;
                if (p_ == end_) return false;
                const Unit d = *p_++;
                if (d == ',') {
                    if (!b_.in_array()) {
                        skip_space();
                        if (!member_name()) return false;
                    }
                    break;
                }
                if (d == (b_.in_array() ? ']' : '}')) {
                    if (!(b_.in_array() ? b_.end_array() : b_.end_object())) return false;
                    continue;
                }
                return false;
            }
        }
    }

private:
    static bool is_digit(Unit c) { return c >= '0' && c <= '9'; }

    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool literal(std::string_view word) {
        if (static_cast<size_t>(end_ - p_) < word.size()) return false;
        for (size_t i = 0; i < word.size(); ++i)
            if (p_[i] != static_cast<unsigned char>(word[i])) return false;
        p_ += word.size();
        return true;
    }

    bool scalar(Unit c) {
        switch (c) {
            case '"': {
                ++p_;
                auto s = string_text();
                return s && b_.string(*s);
            }
            case 't': return literal("true") && b_.value(Value::boolean(true));
            case 'f': return literal("false") && b_.value(Value::boolean(false));
            case 'n': return literal("null") && b_.value(Value::null());
            default: {
                if (c != '-' && !is_digit(c)) return false;
                return number();
            }
        }
    }

    // A member's name and the colon after it. Records repeat their names:
    // the name the builder expects is first matched against the text as it
    // stands.
    bool member_name() {
        if (p_ == end_ || *p_ != '"') return false;
        ++p_;
        if (const ScriptBuilder::Key* guess = b_.guess_key(); guess && written(guess->name.as_wstr())) {
            b_.take_key(*guess);
        } else {
            auto k = string_text();
            if (!k) return false;
            b_.key(*k, fnv_string_units(fnv_u64(FNV_OFFSET_BASIS, uint64_t{0}), *k));
        }
        skip_space();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        return true;
    }

    // Whether the text goes on with the units of a plain name and a quote;
    // if so, they are read.
    bool written(wstr::WStr name) {
        const size_t n = name.len();
        if (static_cast<size_t>(end_ - p_) <= n || p_[n] != '"') return false;
        const uint8_t* u = name.units8().data();
        if (sizeof(Unit) == 1 && n > 16) {
            if (std::memcmp(p_, u, n) != 0) return false;
        } else {
            // (Most names are short: a loop in line costs less than the call.)
            for (size_t i = 0; i < n; ++i)
                if (p_[i] != u[i]) return false;
        }
        p_ += n + 1;
        return true;
    }

    static bool is_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

    // The units of a string whose opening quote has been read, up to and
    // past its closing quote; valid until the next string is read.
    std::optional<wstr::WStr> string_text() {
        const Unit* const start = p_;
        Unit most = 0;
        for (; p_ != end_; ++p_) {
            const Unit u = *p_;
            if (u == '"') {
                std::span<const Unit> run(start, p_);
                ++p_;
                if constexpr (sizeof(Unit) == 2) {
                    // A wide run that fits in 8 bits is made narrow, as
                    // reading its UTF-8 would make it.
                    if (most <= 0xFF) return narrow_copy(run);
                }
                return wstr::WStr::from_units(run);
            }
            if (u == '\\' || u < 0x20) break;
            if constexpr (sizeof(Unit) == 2)
                if (is_surrogate(u)) break;
            most = std::max(most, u);
        }
        return escaped_string_text(start);
    }

    std::optional<wstr::WStr> narrow_copy(std::span<const uint16_t> run) {
        narrow_.resize(run.size());
        std::copy(run.begin(), run.end(), narrow_.begin());
        return wstr::WStr::from_units(std::span<const uint8_t>(narrow_));
    }

    static int hex(Unit c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // The four hex digits after "\u", or -1.
    int escaped_unit() {
        if (end_ - p_ < 4) return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(p_[i]);
            if (h < 0) return -1;
            v = v * 16 + h;
        }
        p_ += 4;
        return v;
    }

    // The rest of a string from `start` on, with its escapes and surrogates.
    [[gnu::noinline]] std::optional<wstr::WStr> escaped_string_text(const Unit* start) {
        wide_.assign(start, p_);
        uint16_t most = 0;
        for (uint16_t u : wide_) most = std::max(most, u);
        auto push = [&](uint16_t u) {
            wide_.push_back(u);
            most = std::max(most, u);
        };
        while (p_ != end_) {
            const Unit u = *p_++;
            if (u == '"') {
                if (most <= 0xFF) return narrow_copy(wide_);
                return wstr::WStr::from_units(std::span<const uint16_t>(wide_));
            }
            if (u < 0x20) return std::nullopt;
            if (u != '\\') {
                if (!is_surrogate(u)) {
                    push(u);
                } else if (u <= 0xDBFF && p_ != end_ && *p_ >= 0xDC00 && *p_ <= 0xDFFF) {
                    push(u);
                    push(*p_++);
                } else {
                    push(0xFFFD);
                }
                continue;
            }
            if (p_ == end_) return std::nullopt;
            switch (*p_++) {
                case '"': push('"'); break;
                case '\\': push('\\'); break;
                case '/': push('/'); break;
                case 'b': push('\b'); break;
                case 'f': push('\f'); break;
                case 'n': push('\n'); break;
                case 'r': push('\r'); break;
                case 't': push('\t'); break;
                case 'u': {
                    const int first = escaped_unit();
                    if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return std::nullopt;
                    if (first >= 0xD800 && first <= 0xDBFF) {
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return std::nullopt;
                        p_ += 2;
                        const int second = escaped_unit();
                        if (second < 0xDC00 || second > 0xDFFF) return std::nullopt;
                        push(static_cast<uint16_t>(first));
                        push(static_cast<uint16_t>(second));
                    } else {
                        push(static_cast<uint16_t>(first));
                    }
                    break;
                }
                default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // A number, handed to the builder (its first unit is a minus or a digit);
    // false when it is not one or the builder stops. The value goes straight
    // on, never through an optional in memory, whose parts would be stored
    // apart and read whole.
    bool number() {
        const Unit* const start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        const Unit* const digits = p_;
        if (p_ == end_) return false;
        if (*p_ == '0') {
            ++p_;
        } else if (is_digit(*p_)) {
            while (p_ != end_ && is_digit(*p_)) ++p_;
        } else {
            return false;
        }
        const Unit* const digits_end = p_;
        bool integer = true;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !is_digit(*p_)) return false;
            while (p_ != end_ && is_digit(*p_)) ++p_;
            integer = false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !is_digit(*p_)) return false;
            while (p_ != end_ && is_digit(*p_)) ++p_;
            integer = false;
        }
        if (integer && digits_end - digits <= 19) {
            // Exact in 64 bits; its double is the correctly rounded one.
            uint64_t v = 0;
            for (const Unit* q = digits; q != digits_end; ++q) v = v * 10 + static_cast<uint64_t>(*q - '0');
            // (An int when it is one; "-0" is the int 0.)
            if (v <= static_cast<uint64_t>(INT29_MAX))
                return b_.value(
                    Value::integer(negative ? -static_cast<int32_t>(v) : static_cast<int32_t>(v)));
            return b_.value(number_value(negative ? -static_cast<double>(v) : static_cast<double>(v)));
        }
        // The C library's reading, with the locale's decimal point.
        const char point = *std::localeconv()->decimal_point;
        number_text_.clear();
        for (const Unit* q = start; q != p_; ++q)
            number_text_.push_back(*q == '.' ? point : static_cast<char>(*q));
        const double d = std::strtod(number_text_.c_str(), nullptr);
        if (!std::isfinite(d)) return false;
        return b_.value(number_value(d));
    }

    const Unit* p_;
    const Unit* const end_;
    ScriptBuilder& b_;
    std::vector<uint16_t> wide_;
    std::vector<uint8_t> narrow_;
    std::string number_text_;
};

// Counts the nesting of a text without building anything: the 128th
// container open refuses it.
class DepthCheck final : public nlohmann::json_sax<Json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return ++depth_ < PARSE_MAX_DEPTH + 1; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return --depth_, true; }
    bool start_array(std::size_t) override { return ++depth_ < PARSE_MAX_DEPTH + 1; }
    bool end_array() override { return --depth_, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    int depth_ = 0;
};

// ---- Stringify ---------------------------------------------------------------

// Text is written straight into the result's units. Strings are written as
// their UTF-8 reading gives them: an unpaired surrogate becomes U+FFFD.
struct TextOut {
    // Latin-1 units until a wider one comes, then UTF-16, in a string buffer
    // of our own: `len` units of its `cap` are text. It grows by reallocation
    // (no clearing, and a large block is moved rather than copied) and is
    // handed over as the result's buffer when taken, without a copy.
    void* buf = nullptr;
    size_t cap = 0;
    size_t len = 0;
    bool is_wide = false;

    TextOut() = default;
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;
    TextOut(TextOut&& o) noexcept
        : buf(std::exchange(o.buf, nullptr)),
          cap(std::exchange(o.cap, 0)),
          len(std::exchange(o.len, 0)),
          is_wide(std::exchange(o.is_wide, false)) {}
    TextOut& operator=(TextOut&& o) noexcept {
        if (this != &o) {
            wstr::WString::free_buffer(buf);
            buf = std::exchange(o.buf, nullptr);
            cap = std::exchange(o.cap, 0);
            len = std::exchange(o.len, 0);
            is_wide = std::exchange(o.is_wide, false);
        }
        return *this;
    }
    ~TextOut() { wstr::WString::free_buffer(buf); }

    uint32_t meta() const { return static_cast<uint32_t>(len) | (is_wide ? wstr::WIDE_FLAG : 0); }
    // The buffer as a string of its text, to grow or hand over.
    wstr::WString release() {
        wstr::WString s = wstr::WString::from_raw({buf, meta(), static_cast<uint32_t>(cap)});
        buf = nullptr;
        cap = len = 0;
        return s;
    }
    void adopt(wstr::WString&& s) {
        wstr::WString::Raw r = std::move(s).into_raw();
        buf = r.buf;
        cap = r.cap;
        len = r.meta & wstr::MAX_LEN;
        is_wide = (r.meta & wstr::WIDE_FLAG) != 0;
    }
    // Room for `n` more units; the string's own growth at least doubles the
    // buffer (a text too long for a string stops there, as it would have
    // when made into one).
    [[gnu::noinline]] void grow(size_t n) {
        wstr::WString s = release();
        s.reserve(std::max<size_t>(n, 256));
        adopt(std::move(s));
    }
    [[gnu::always_inline]] uint8_t* room8(size_t n) {
        if (cap - len < n) grow(n);
        uint8_t* p = static_cast<uint8_t*>(buf) + len;
        len += n;
        return p;
    }
    [[gnu::always_inline]] uint16_t* room16(size_t n) {
        if (cap - len < n) grow(n);
        uint16_t* p = static_cast<uint16_t*>(buf) + len;
        len += n;
        return p;
    }

    [[gnu::noinline]] void widen() {
        const size_t c = std::min<size_t>(std::max<size_t>(2 * len, 256), wstr::MAX_LEN);
        auto* w = static_cast<uint16_t*>(wstr::WString::allocate_units(c, true));
        std::copy_n(static_cast<const uint8_t*>(buf), len, w);
        wstr::WString::free_buffer(buf);
        buf = w;
        cap = c;
        is_wide = true;
    }
    [[gnu::always_inline]] void ascii(std::string_view s) {
        if (is_wide)
            std::copy(s.begin(), s.end(), room16(s.size()));
        else
            std::memcpy(room8(s.size()), s.data(), s.size());
    }
    // Up to 40 units from a 40-byte buffer, copied as one block while the
    // text is Latin-1 and there is room; false otherwise (nothing written).
    bool block40(const char (&b)[40], size_t n) {
        if (is_wide || cap - len < 40) return false;
        std::memcpy(static_cast<uint8_t*>(buf) + len, b, 40);
        len += n;
        return true;
    }
    // Up to 16 units from a 16-byte buffer: copied as one block, without a
    // call for a few bytes.
    void short_ascii(const char (&b)[16], size_t n) {
        if (!is_wide && cap - len >= 16) {
            std::memcpy(static_cast<uint8_t*>(buf) + len, b, 16);
            len += n;
            return;
        }
        ascii(std::string_view(b, n));
    }
    // An int of the 29-bit range in decimal; a digit or two without a call.
    [[gnu::always_inline]] void int29(int32_t i) {
        if (static_cast<uint32_t>(i) < 100 && !is_wide && cap - len >= 2) {
            uint8_t* p = static_cast<uint8_t*>(buf) + len;
            if (i < 10) {
                p[0] = static_cast<uint8_t>('0' + i);
                len += 1;
            } else {
                p[0] = static_cast<uint8_t>('0' + i / 10);
                p[1] = static_cast<uint8_t>('0' + i % 10);
                len += 2;
            }
            return;
        }
        char b[16];
        auto [end, ec] = std::to_chars(b, b + sizeof b, i);
        short_ascii(b, static_cast<size_t>(end - b));
    }
    [[gnu::always_inline]] void ch(char c) {
        if (is_wide)
            *room16(1) = static_cast<uint8_t>(c);
        else
            *room8(1) = static_cast<uint8_t>(c);
    }
    void push(uint16_t u) {
        if (!is_wide && u > 0xFF) widen();
        if (is_wide)
            *room16(1) = u;
        else
            *room8(1) = static_cast<uint8_t>(u);
    }
    void units8(std::span<const uint8_t> u) {
        if (u.empty()) return;
        if (is_wide)
            std::copy(u.begin(), u.end(), room16(u.size()));
        else
            std::memcpy(room8(u.size()), u.data(), u.size());
    }
    void text(wstr::WStr s) {
        if (!s.is_wide()) {
            units8(s.units8());
            return;
        }
        auto u = s.units16();
        if (!is_wide && std::ranges::any_of(u, [](uint16_t x) { return x > 0xFF; })) widen();
        if (is_wide)
            std::copy(u.begin(), u.end(), room16(u.size()));
        else
            std::copy(u.begin(), u.end(), room8(u.size()));
    }
    void append(const TextOut& o) {
        if (o.is_wide) {
            if (!is_wide) widen();
            std::copy_n(static_cast<const uint16_t*>(o.buf), o.len, room16(o.len));
        } else if (o.len) {
            units8(std::span<const uint8_t>(static_cast<const uint8_t*>(o.buf), o.len));
        }
    }
    // The text as a string, taking the buffer over (the room past the text
    // was never written, so a large block holds no memory for it).
    wstr::WString take() {
        if (len == 0) return wstr::WString();
        return release();
    }

    // The escape of a unit below U+0020, a quote or a backslash.
    void escape(uint16_t c) {
        switch (c) {
            case '"': ascii("\\\""); break;
            case '\\': ascii("\\\\"); break;
            case '\b': ascii("\\b"); break;
            case '\f': ascii("\\f"); break;
            case '\n': ascii("\\n"); break;
            case '\r': ascii("\\r"); break;
            case '\t': ascii("\\t"); break;
            default: {
                static const char* digits = "0123456789abcdef";
                char u[6] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 15]};
                ascii(std::string_view(u, 6));
            }
        }
    }

    // A string's units with the JSON escapes; runs that need none are copied whole.
    [[gnu::noinline]] void quoted(wstr::WStr s) {
        const size_t n = s.len();
        size_t run = 0;
        if (!s.is_wide()) {
            const uint8_t* u = s.units8().data();
            if (!is_wide &&
                std::none_of(u, u + n, [](uint8_t c) { return c < 0x20 || c == '"' || c == '\\'; })) {
                // Nothing to escape: the quotes and the units in one step.
                uint8_t* p = room8(n + 2);
                p[0] = '"';
                if (n) std::memcpy(p + 1, u, n);
                p[n + 1] = '"';
                return;
            }
            ch('"');
            for (size_t i = 0; i < n; ++i) {
                const uint8_t c = u[i];
                if (c >= 0x20 && c != '"' && c != '\\') continue;
                units8(std::span<const uint8_t>(u + run, i - run));
                run = i + 1;
                escape(c);
            }
            units8(std::span<const uint8_t>(u + run, n - run));
            ch('"');
            return;
        }
        ch('"');
        auto flush = [&](size_t i) {
            if (i > run) text(s.slice(run, i));
        };
        for (size_t i = 0; i < n; ++i) {
            const uint16_t c = s.unit(i);
            if (c >= 0x20 && c != '"' && c != '\\' && (c < 0xD800 || c > 0xDFFF)) continue;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s.unit(i + 1) >= 0xDC00 &&
                s.unit(i + 1) <= 0xDFFF) {
                ++i;  // a pair, kept
                continue;
            }
            flush(i);
            run = i + 1;
            if (c >= 0xD800)
                push(0xFFFD);  // unpaired
            else
                escape(c);
        }
        flush(n);
        ch('"');
    }

    // The shortest digits that read back as the same double, laid out as the
    // writer's number form (3e9 gives 3000000000.0, 1e21 gives 1e21).
    [[gnu::noinline]] void number(double d) {
        if (d == 0) {
            ascii(std::signbit(d) ? "-0.0" : "0.0");
            return;
        }
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
        std::string_view sci(buf, static_cast<size_t>(end - buf));
        size_t e = sci.find('e');
        char digit_buf[32];
        int n = 0;
        for (char c : sci.substr(0, e))
            if (c != '.') digit_buf[n++] = c;
        while (n > 1 && digit_buf[n - 1] == '0') --n;
        std::string_view digits(digit_buf, static_cast<size_t>(n));
        std::string_view exp_text = sci.substr(e + 1);
        if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
        int exp10 = 0;
        std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
        int p = exp10 + 1;  // the place of the decimal point after the digits' start
        int k = p - n;
        if (d < 0) ch('-');
        if (k >= 0 && p <= 16) {
            ascii(digits);
            for (int i = 0; i < k; ++i) ch('0');
            ascii(".0");
        } else if (p > 0 && p <= 16) {
            ascii(digits.substr(0, static_cast<size_t>(p)));
            ch('.');
            ascii(digits.substr(static_cast<size_t>(p)));
        } else if (p > -5 && p <= 0) {
            ascii("0.");
            for (int i = 0; i < -p; ++i) ch('0');
            ascii(digits);
        } else {
            ch(digits[0]);
            if (n > 1) {
                ch('.');
                ascii(digits.substr(1));
            }
            ch('e');
            ascii(std::to_string(p - 1));
        }
    }
};

// A name as its UTF-8 reading gives it back (unpaired surrogates as U+FFFD).
wstr::WString lossy_units(wstr::WStr s) {
    if (s.is_wide())
        for (size_t i = 0; i < s.len(); ++i)
            if (s.unit(i) >= 0xD800 && s.unit(i) <= 0xDFFF)
                return wstr::WString::from_utf8(s.to_utf8_lossy().view());
    return wstr::WString::from_wstr(s);
}

bool has_surrogate(wstr::WStr s) {
    if (!s.is_wide()) return false;
    for (uint16_t u : s.units16())
        if (u >= 0xD800 && u <= 0xDFFF) return true;
    return false;
}

struct Serializer {
    Activation& activation;
    Value replacer_function;  // a function, or undefined
    Object property_list;     // an Array, or null
    std::vector<const void*> ancestors;
    TextOut out;
    wstr::WString indent;  // empty: compact
    // The class looked at last: its public slots and getters, and whether it
    // has public traits at all.
    const void* shape_vtable = nullptr;
    bool shape_known = false;
    std::vector<common::AvmString> shape_slots, shape_getters;
    bool shape_public = false;

    bool is_function(const Value& v) const {
        return v.is_object() && v.as_object().kind() == ObjectKind::FunctionObject;
    }

    common::AvmString to_json_name() {
        if (!to_json) {
            to_json = activation.strings().intern_static("toJSON");
            to_json_key = name_to_key(to_json);
            to_json_hash = slot_hash(to_json_key);
        }
        return to_json;
    }
    common::AvmString to_json;
    DynamicKey to_json_key;
    uint64_t to_json_hash = 0;

    // Whether a toJSON is found on a plain object or an Array other than among
    // its own dynamic properties (in its class's traits or on its prototype
    // chain), remembered per class and prototype. Only script can change
    // what it says, so whatever may run script (toJSON, the replacer, reading
    // a property that may be a getter) forgets it.
    struct ChainMemo {
        const void* vtable;
        const void* proto;
        bool found;
    };
    std::array<ChainMemo, 4> chain_memo{};
    size_t chain_memos = 0;
    void script_may_have_run() {
        chain_memos = 0;
        ++key_era;
    }

    // The written form of the member names met last (quoted, with the colon
    // or the indented separator), by the name's string: records repeat their
    // names. Only names of Latin-1 units needing no escape are kept; the
    // strings are those of the objects being written, so a name's record
    // stands for its text until script runs. Two records a set, so that the
    // few names of a record keep theirs wherever their strings lie.
    struct KeyText {
        const void* repr = nullptr;
        uint64_t era = 0;
        size_t len = 0;
        char text[40];
    };
    static constexpr size_t KEY_TEXT_SETS = 16;
    std::array<KeyText, 2 * KEY_TEXT_SETS> key_texts{};
    std::array<uint8_t, KEY_TEXT_SETS> key_text_next{};  // the record of each set to fill next
    uint64_t key_era = 1;                                // entries of another era are stale

    static const void* repr_of(common::AvmString s) {
        static_assert(sizeof(common::AvmString) == sizeof(void*));
        const void* p;
        std::memcpy(&p, &s, sizeof p);
        return p;
    }

    // Writes `"name":` (or `"name": ` when indenting).
    void member_name(common::AvmString name) {
        const void* repr = repr_of(name);
        const size_t set = (reinterpret_cast<uintptr_t>(repr) >> 4) * 0x9E3779B97F4A7C15ull >> 60;
        static_assert(KEY_TEXT_SETS == 16);
        KeyText* const ways = &key_texts[2 * set];
        for (int i = 0; i < 2; ++i)
            if (ways[i].repr == repr && ways[i].era == key_era && out.block40(ways[i].text, ways[i].len))
                return;
        // A stale record is filled first, else the two in turn.
        const int way = ways[0].era != key_era ? 0 : ways[1].era != key_era ? 1 : key_text_next[set];
        KeyText& k = ways[way];
        wstr::WStr w = name.as_wstr();
        out.quoted(w);
        if (indent.len() == 0)
            out.ch(':');
        else
            out.ascii(": ");
        if (w.is_wide() || w.len() + 4 > sizeof k.text) return;
        const uint8_t* u = w.units8().data();
        if (std::any_of(u, u + w.len(), [](uint8_t c) { return c < 0x20 || c == '"' || c == '\\'; })) return;
        k.repr = repr;
        k.era = key_era;
        key_text_next[set] = static_cast<uint8_t>(way ^ 1);
        k.text[0] = '"';
        if (w.len()) std::memcpy(k.text + 1, u, w.len());
        k.text[w.len() + 1] = '"';
        k.text[w.len() + 2] = ':';
        k.text[w.len() + 3] = ' ';
        k.len = w.len() + (indent.len() == 0 ? 3 : 4);
    }

    [[gnu::noinline]] bool chain_has_to_json(Object o) {
        Multiname name = public_name(activation, to_json_name());
        if (auto vt = o.vtable(); vt && vt->resolved_traits.get_for_multiname(name)) return true;
        for (Object p = o.proto(); p; p = p.proto())
            if (p.has_own_property(name)) return true;
        return false;
    }

    // Whether the value is an object with a public toJSON, found as
    // `has_public_property` finds it.
    bool has_to_json(const Value& v) {
        if (!v.is_object()) return false;
        Object o = v.as_object();
        if (o.kind() != ObjectKind::ScriptObject && o.kind() != ObjectKind::ArrayObject)
            return has_public_property(activation, v, to_json_name());
        to_json_name();
        const PropertyMap& own = o.data().values();
        if (own.len() != 0 && own.contains_key_hashed(to_json_key, to_json_hash)) return true;
        const void* vt = o.data().vtable().get();
        const void* proto = o.proto().gc_object().get();
        for (size_t i = 0; i < chain_memos; ++i)
            if (chain_memo[i].vtable == vt && chain_memo[i].proto == proto) return chain_memo[i].found;
        bool found = chain_has_to_json(o);
        chain_memo[chain_memos < chain_memo.size() ? chain_memos++ : 0] = {vt, proto, found};
        return found;
    }

    [[gnu::noinline]] Result<Value> apply_to_json(const Value& v, Value key) {
        if (!has_to_json(v)) return v;
        Value args[] = {key};
        auto r = call_property(activation, v, public_name(activation, to_json_name()), args);
        script_may_have_run();
        return r;
    }

    [[gnu::noinline]] Result<Value> apply_replacer(const Value& v, Value key) {
        if (replacer_function.is_undefined()) return v;
        Value args[] = {key, v};
        auto r = call_value(activation, replacer_function, Value::null(), args);
        script_may_have_run();
        return r;
    }

    // A property read that may run script (a getter, a proxy).
    [[gnu::noinline]] Result<Value> read_property(const Value& self, common::AvmString name) {
        auto r = get_property(activation, self, public_name(activation, name));
        script_may_have_run();
        return r;
    }

    void newline(size_t level) {
        if (indent.len() == 0) return;
        out.ch('\n');
        for (size_t i = 0; i < level; ++i) out.text(indent);
    }

    // Writes the value at nesting `level`; undefined, functions and numbers
    // that are not finite are written as null.
    Result<void> serialize_value(const Value& v, size_t level) {
        switch (v.kind()) {
            case Value::Kind::Undefined:
            case Value::Kind::Null: out.ascii("null"); return {};
            case Value::Kind::Bool: out.ascii(v.as_bool() ? "true" : "false"); return {};
            case Value::Kind::Integer:
                if (const int32_t i = v.as_integer(); i >= INT29_MIN && i <= INT29_MAX) {
                    out.int29(i);
                    return {};
                }
                [[fallthrough]];
            case Value::Kind::Number: {
                double d = v.as_f64();
                if (auto i = int29_of(d)) {
                    out.int29(*i);
                } else if (std::isfinite(d)) {
                    out.number(d);
                } else {
                    out.ascii("null");
                }
                return {};
            }
            case Value::Kind::String: out.quoted(v.as_string().as_wstr()); return {};
            case Value::Kind::Object: break;
        }
        Object o = v.as_object();
        if (o.kind() == ObjectKind::FunctionObject) {
            out.ascii("null");
            return {};
        }
        const void* key = o.gc_object().get();
        for (const void* a : ancestors)
            if (a == key) return fail(make_error_no_args_runtime(activation, 1129, type_error));
        if (ancestors.size() >= STRINGIFY_MAX_DEPTH) return fail(make_error_1023(activation));
        ancestors.push_back(key);
        auto r = o.kind() == ObjectKind::ArrayObject || o.kind() == ObjectKind::VectorObject
                     ? serialize_array(o, level)
                     : serialize_object(o, level);
        ancestors.pop_back();
        return r;
    }

    // An Array's length from its storage, anything else's through its length property.
    [[gnu::noinline]] Result<uint32_t> length_of(Object o) {
        if (auto* a = o.as<ArrayObjectData>()) return static_cast<uint32_t>(a->storage()->length());
        Value v = VINDLE_TRY(read_property(Value::object(o), activation.strings().intern_static("length")));
        auto length = v.coerce_to_u32(activation);
        script_may_have_run();
        return length;
    }

    [[gnu::noinline]] Result<void> serialize_array(Object o, size_t level) {
        Value self = Value::object(o);
        uint32_t length = VINDLE_TRY(length_of(o));
        auto* array = o.as<ArrayObjectData>();
        out.ch('[');
        for (uint32_t i = 0; i < length; ++i) {
            // An Array's element is read from its storage; the index's name
            // is made only for a hole (read through the prototype) or for
            // script that is given the key.
            std::optional<Value> held = array != nullptr ? array->storage()->get(i) : std::nullopt;
            common::AvmString index;
            auto index_name = [&] {
                if (!index) index = common::AvmString::new_utf8(activation.gc(), std::to_string(i));
                return index;
            };
            Value element;
            if (held)
                element = *held;
            else
                element = VINDLE_TRY(read_property(self, index_name()));
            if (!replacer_function.is_undefined() || (element.is_object() && has_to_json(element))) {
                element = VINDLE_TRY(apply_to_json(element, Value::string(index_name())));
                element = VINDLE_TRY(apply_replacer(element, Value::string(index_name())));
            }
            if (i) out.ch(',');
            newline(level + 1);
            VINDLE_TRY(serialize_value(element, level + 1));
        }
        if (length) newline(level);
        out.ch(']');
        return {};
    }

    // A member's value after toJSON and the replacer; nullopt when it is left out.
    Result<std::optional<Value>> member_value(common::AvmString name, Value value) {
        value = VINDLE_TRY(apply_to_json(value, Value::string(name)));
        if (!property_list) value = VINDLE_TRY(apply_replacer(value, Value::string(name)));
        if (value.is_undefined() || is_function(value)) return std::optional<Value>();
        return std::optional<Value>(value);
    }

    void shape_of(Object o) {
        gc::Gc<VTableData> vt = o.data().vtable();
        if (shape_known && shape_vtable == vt.get()) return;
        shape_known = true;
        shape_vtable = vt.get();
        shape_slots.clear();
        shape_getters.clear();
        shape_public = false;
        if (!vt) return;
        for (const auto& [key, bucket] : VTable::ordered_traits(activation.gc(), vt)) {
            for (const auto& entry : bucket) {
                if (!entry.ns.is_public()) continue;
                shape_public = true;
                const Property& p = entry.prop;
                if (p.kind() == Property::Kind::Slot || p.kind() == Property::Kind::ConstSlot) {
                    shape_slots.push_back(key.name);
                    break;
                }
                if (p.kind() == Property::Kind::Virtual && p.get()) {
                    shape_getters.push_back(key.name);
                    break;
                }
            }
        }
    }

    // The enumerable member after `cursor` (a slot's index + 1; 0 at the
    // ends), as `ScriptObjectWrapper::get_next_enumerant` finds it.
    static uint32_t next_enumerant(const PropertyMap& m, uint32_t cursor) {
        const uint32_t capacity = m.capacity();
        if (capacity <= 1024) {
            // Small tables: a look at each slot's state.
            for (uint32_t i = cursor; i < capacity; ++i)
                if (m.state_at(i) == PropertyMap::SlotState::Full && m.entry_at(i)->enumerable())
                    return i + 1;
            return 0;
        }
        for (uint32_t i = m.next_entry(cursor); i < capacity; i = m.next_entry(i + 1))
            if (m.entry_at(i)->enumerable()) return i + 1;
        return 0;
    }

    // A plain object whose names cannot meet twice is written member by member,
    // its values read straight from its property table (no public trait can
    // shadow them).
    bool streams(Object o) {
        if (property_list || o.kind() != ObjectKind::ScriptObject || shape_public) return false;
        const PropertyMap& m = o.data().values();
        auto plain = [](const PropertyMap::Slot& slot) {
            if (slot.key().kind() == DynamicKeyKind::String)
                return !has_surrogate(slot.key().as_string().as_wstr());
            return slot.key().kind() == DynamicKeyKind::Index;
        };
        const uint32_t capacity = m.capacity();
        if (capacity <= 1024) {
            // Small tables: one look at each slot's state, in one pass.
            for (uint32_t i = 0; i < capacity; ++i) {
                if (m.state_at(i) != PropertyMap::SlotState::Full) continue;
                const auto* slot = m.entry_at(i);
                if (slot->enumerable() && !plain(*slot)) return false;
            }
            return true;
        }
        for (uint32_t c = next_enumerant(m, 0); c != 0; c = next_enumerant(m, c))
            if (!plain(*m.entry_at(c - 1))) return false;
        return true;
    }

    [[gnu::noinline]] Result<void> serialize_object(Object o, size_t level) {
        Value self = Value::object(o);
        shape_of(o);
        out.ch('{');
        size_t written = 0;
        auto member_head = [&] [[gnu::always_inline]] () {
            if (written++) out.ch(',');
            newline(level + 1);
        };
        if (streams(o)) {
            // The table is read again at each step: a toJSON may change it.
            for (uint32_t c = next_enumerant(o.data().values(), 0); c != 0;
                 c = next_enumerant(o.data().values(), c)) {
                const auto* slot = o.data().values().entry_at(c - 1);
                if (!slot) break;
                common::AvmString name = slot->key().kind() == DynamicKeyKind::String
                                             ? slot->key().as_string()
                                             : common::AvmString::new_utf8(
                                                   activation.gc(), std::to_string(slot->key().as_index()));
                Value value = slot->value;
                // A value with no toJSON, when there is no replacer, is written as it is.
                if (!replacer_function.is_undefined() || (value.is_object() && has_to_json(value))) {
                    auto changed = VINDLE_TRY(member_value(name, value));
                    if (!changed) continue;
                    value = *changed;
                } else if (value.is_undefined() || is_function(value)) {
                    continue;
                }
                member_head();
                member_name(name);
                VINDLE_TRY(serialize_value(value, level + 1));
            }
        } else {
            // Members kept by name, each written apart: a name met again keeps
            // its first place and takes its last value.
            std::vector<std::pair<wstr::WString, TextOut>> members;
            auto member = [&](common::AvmString name, Value raw) -> Result<void> {
                auto value = VINDLE_TRY(member_value(name, raw));
                if (!value) return {};
                wstr::WString key = lossy_units(name.as_wstr());
                TextOut text;
                std::swap(text, out);
                auto r = serialize_value(*value, level + 1);
                std::swap(text, out);
                if (!r) return r;
                for (auto& [k, t] : members)
                    if (wstr::WStr(k) == wstr::WStr(key)) {
                        t = std::move(text);
                        return {};
                    }
                members.emplace_back(std::move(key), std::move(text));
                return {};
            };
            if (property_list) {
                Value list = Value::object(property_list);
                uint32_t length = VINDLE_TRY(length_of(property_list));
                for (uint32_t i = 0; i < length; ++i) {
                    common::AvmString index = common::AvmString::new_utf8(activation.gc(), std::to_string(i));
                    Value key_value = VINDLE_TRY(read_property(list, index));
                    common::AvmString key = VINDLE_TRY(key_value.coerce_to_string(activation));
                    Value value = VINDLE_TRY(read_property(self, key));
                    VINDLE_TRY(member(key, value));
                }
            } else {
                // Slots and constants first, then getters, then dynamic properties.
                // Copied: the members' values may be objects of other classes.
                std::vector<common::AvmString> slots = shape_slots, getters = shape_getters;
                for (const auto* group : {&slots, &getters})
                    for (common::AvmString name : *group) {
                        Value value = VINDLE_TRY(read_property(self, name));
                        VINDLE_TRY(member(name, value));
                    }
                uint32_t cursor = 0;
                while (true) {
                    cursor = VINDLE_TRY(o.get_next_enumerant(cursor, activation));
                    if (cursor == 0) break;
                    Value name_value = VINDLE_TRY(o.get_enumerant_name(cursor, activation));
                    common::AvmString name = VINDLE_TRY(name_value.coerce_to_string(activation));
                    Value value = VINDLE_TRY(read_property(self, name));
                    VINDLE_TRY(member(name, value));
                }
            }
            for (const auto& [k, t] : members) {
                member_head();
                out.quoted(k);
                if (indent.len() == 0)
                    out.ch(':');
                else
                    out.ascii(": ");
                out.append(t);
            }
        }
        if (written) newline(level);
        out.ch('}');
        return {};
    }
};

}  // namespace

Result<Value> parse_core(Activation& activation, Value, std::span<const Value> args) {
    Value text_value = arg(args, 0);
    if (text_value.is_nullish()) return fail(syntax_error_1132(activation));
    common::AvmString text = VINDLE_TRY(text_value.coerce_to_string(activation));
    Value reviver = arg(args, 1);
    if (reviver.is_nullish()) {
        // (A byte-order mark is no whitespace: the reader refuses it.)
        ScriptBuilder builder(activation);
        const wstr::WStr units = text.as_wstr();
        if (units.is_wide())
            builder.finish(JsonTextReader<uint16_t>(units.units16(), builder).read());
        else
            builder.finish(JsonTextReader<uint8_t>(units.units8(), builder).read());
        return builder.result();
    }
    // With a reviver, the text is read into a JSON value first, so that a
    // repeated key is revived once, with its last value, in its first place.
    std::string utf8 = utf8_of(text);
    // The reader would skip a byte-order mark; a script's text holds none.
    if (utf8.size() >= 3 && static_cast<unsigned char>(utf8[0]) == 0xEF &&
        static_cast<unsigned char>(utf8[1]) == 0xBB && static_cast<unsigned char>(utf8[2]) == 0xBF)
        return fail(syntax_error_1132(activation));
    DepthCheck depth;
    if (!Json::sax_parse(utf8, &depth, Json::input_format_t::json, true, false))
        return fail(syntax_error_1132(activation));
    Json parsed = Json::parse(utf8, nullptr, false, false);
    if (parsed.is_discarded()) return fail(syntax_error_1132(activation));
    Value root = VINDLE_TRY(to_script(activation, parsed, reviver));
    root = VINDLE_TRY(revive(activation, reviver,
                             Value::string(common::AvmString(activation.strings().intern_static(""))), root));
    return root;
}

Result<Value> stringify(Activation& activation, Value, std::span<const Value> args) {
    Value value = arg(args, 0);
    Value replacer = arg(args, 1);
    Value space = arg(args, 2);
    Serializer s{activation, Value::undefined(), Object()};
    if (!replacer.is_null()) {
        if (replacer.is_object() && replacer.as_object().kind() == ObjectKind::FunctionObject)
            s.replacer_function = replacer;
        else if (replacer.is_object() && replacer.as_object().kind() == ObjectKind::ArrayObject)
            s.property_list = replacer.as_object();
        else
            return fail(make_error_no_args_runtime(activation, 1131, type_error));
    }
    if (space.is_string()) {
        wstr::WStr w = space.as_string().as_wstr();
        s.indent = lossy_units(w.slice(0, std::min<size_t>(w.len(), 10)));
    } else if (space.is_number()) {
        double d = space.as_f64();
        int count = std::isnan(d) ? 0 : static_cast<int>(std::clamp(d, 0.0, 10.0));
        for (int i = 0; i < count; ++i) s.indent.push_byte(' ');
    }
    Value empty = Value::string(common::AvmString(activation.strings().intern_static("")));
    value = VINDLE_TRY(s.apply_to_json(value, empty));
    value = VINDLE_TRY(s.apply_replacer(value, empty));
    VINDLE_TRY(s.serialize_value(value, 0));
    return Value::string(common::AvmString::make(activation.gc(), s.out.take()));
}

}  // namespace vindle::avm2::globals::json
