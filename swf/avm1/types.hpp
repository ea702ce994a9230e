#pragma once
// Decoded AVM1 actions.
//
// An `Action` is a compact tagged record: `kind()` is the opcode and the
// operands sit in a small union holding one struct per action that has any
// (`actions::Push`, `actions::Jump`, ...; the list in opcode.hpp says which).
// An action owns nothing and is trivially copyable (64 bytes): strings are
// `SwfStr` views, code blocks and lists (constant-pool strings, function
// parameters, pushed values) are views of the action bytes, decoded as they are
// walked. The action bytes must outlive the action.
//
//   switch (a.kind()) {
//       case OpCode::Stop: ...; break;
//       case OpCode::Jump: offset = a.get<actions::Jump>().offset; break;
//       case OpCode::Push:
//           for (const Value& v : a.get<actions::Push>().values) ...;
//           break;
//       default: break;  // an unassigned opcode: a.get<actions::Unknown>()
//   }
//   if (const auto* f = a.get_if<actions::DefineFunction>()) ...
//
// `get<T>()` ends the process when the action is not a T (a bug in the caller);
// `get_if<T>()` gives null instead. An action read from an unassigned opcode
// byte has that byte as its kind (no `OpCode` enumerator names it), `known()`
// false and `actions::Unknown` operands.

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/fatal.hpp"
#include "swf/avm1/opcode.hpp"
#include "swf/read.hpp"

namespace vindle::swf::avm1 {

// The flag word of DefineFunction2 (only the 9 low bits are kept when read).
struct FunctionFlags {
    static constexpr uint16_t PRELOAD_THIS = 0x0001;
    static constexpr uint16_t SUPPRESS_THIS = 0x0002;
    static constexpr uint16_t PRELOAD_ARGUMENTS = 0x0004;
    static constexpr uint16_t SUPPRESS_ARGUMENTS = 0x0008;
    static constexpr uint16_t PRELOAD_SUPER = 0x0010;
    static constexpr uint16_t SUPPRESS_SUPER = 0x0020;
    static constexpr uint16_t PRELOAD_ROOT = 0x0040;
    static constexpr uint16_t PRELOAD_PARENT = 0x0080;
    static constexpr uint16_t PRELOAD_GLOBAL = 0x0100;
    static constexpr uint16_t ALL = 0x01FF;

    uint16_t bits = 0;
    constexpr bool contains(uint16_t flag) const { return (bits & flag) == flag; }
    friend bool operator==(FunctionFlags, FunctionFlags) = default;
};

// How GetUrl2 sends the movie's variables.
enum class SendVarsMethod : uint8_t { None = 0, Get = 1, Post = 2 };

// The flag byte of GetUrl2 (only bits 0x01, 0x02, 0x40 and 0x80 are kept when read).
struct GetUrlFlags {
    static constexpr uint8_t METHOD_MASK = 0x03;
    static constexpr uint8_t LOAD_TARGET = 0x40;     // the target names a sprite, not a window
    static constexpr uint8_t LOAD_VARIABLES = 0x80;  // load variables, not a movie or page

    uint8_t bits = 0;
    constexpr SendVarsMethod method() const { return static_cast<SendVarsMethod>(bits & METHOD_MASK); }
    constexpr bool contains(uint8_t flag) const { return (bits & flag) == flag; }
    friend bool operator==(GetUrlFlags, GetUrlFlags) = default;
};

// A parameter of DefineFunction2; register 0 means the parameter is not held in a register.
struct FunctionParam {
    SwfStr name;
    uint8_t register_index = 0;
    friend bool operator==(const FunctionParam&, const FunctionParam&) = default;
};

// What the catch block of a Try binds: a variable name or a register.
namespace catch_var {
struct Var {
    SwfStr name;
    friend bool operator==(const Var&, const Var&) = default;
};
struct Register {
    uint8_t register_index = 0;
    friend bool operator==(Register, Register) = default;
};
}  // namespace catch_var
using CatchVar = std::variant<catch_var::Var, catch_var::Register>;

// One value of a Push.
namespace values {
struct Undefined {
    friend bool operator==(Undefined, Undefined) = default;
};
struct Null {
    friend bool operator==(Null, Null) = default;
};
struct Bool {
    bool value = false;
    friend bool operator==(Bool, Bool) = default;
};
struct Int {
    int32_t value = 0;
    friend bool operator==(Int, Int) = default;
};
struct Float {
    float value = 0;
    friend bool operator==(Float, Float) = default;
};
struct Double {
    double value = 0;
    friend bool operator==(Double, Double) = default;
};
struct Str {
    SwfStr value;
    friend bool operator==(const Str&, const Str&) = default;
};
struct Register {
    uint8_t index = 0;
    friend bool operator==(Register, Register) = default;
};
// An index into the current constant pool.
struct ConstantPool {
    uint16_t index = 0;
    friend bool operator==(ConstantPool, ConstantPool) = default;
};
}  // namespace values
using Value = std::variant<values::Undefined, values::Null, values::Bool, values::Int, values::Float,
                           values::Double, values::Str, values::Register, values::ConstantPool>;

// A list laid out in the action bytes, one item after the other, walked with a
// forward iterator that decodes each item as it goes. The reader checked the
// items when it read the action and cut the view after the last whole one, so
// walking gives exactly the items read. `Codec::next` decodes one item and
// advances, or gives false at the end.
template <typename Codec>
class PackedList {
public:
    using value_type = typename Codec::Item;

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = typename Codec::Item;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        iterator() = default;
        iterator(const uint8_t* pos, const uint8_t* end) : next_(pos), end_(end) { ++*this; }
        const value_type& operator*() const { return item_; }
        const value_type* operator->() const { return &item_; }
        iterator& operator++() {
            at_end_ = !Codec::next(next_, end_, item_);
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) {
            if (a.at_end_ || b.at_end_) return a.at_end_ == b.at_end_;
            return a.next_ == b.next_;
        }

    private:
        const uint8_t* next_ = nullptr;
        const uint8_t* end_ = nullptr;
        value_type item_{};
        bool at_end_ = true;
    };

    PackedList() = default;
    explicit PackedList(std::span<const uint8_t> bytes)
        : data_(bytes.data()), size_(static_cast<uint32_t>(bytes.size())) {}

    iterator begin() const { return iterator(data_, data_ + size_); }
    iterator end() const { return iterator(); }
    bool empty() const { return begin() == end(); }
    // Walks the list.
    size_t size() const { return static_cast<size_t>(std::distance(begin(), end())); }
    // Walks the list up to item `i` (which must exist).
    value_type operator[](size_t i) const {
        auto it = begin();
        for (; i > 0 && it != end(); --i) ++it;
        if (it == end()) fatal("AVM1 list index out of range");
        return *it;
    }
    std::vector<value_type> to_vector() const { return std::vector<value_type>(begin(), end()); }
    // The bytes of the whole list.
    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    const uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

// NUL-terminated strings (constant pool, DefineFunction parameters).
struct StrCodec {
    using Item = SwfStr;
    static bool next(const uint8_t*& pos, const uint8_t* end, SwfStr& out);
};
// A register byte then a NUL-terminated name (DefineFunction2 parameters).
struct ParamCodec {
    using Item = FunctionParam;
    static bool next(const uint8_t*& pos, const uint8_t* end, FunctionParam& out);
};
// A type byte then the value (Push); type bytes above 9 are passed over.
struct ValueCodec {
    using Item = Value;
    static bool next(const uint8_t*& pos, const uint8_t* end, Value& out);
};
// The value of a Push operand of `type` (0 to 9) at `at` in `data`, and `at` moved
// past it; nothing when the data ends first (or the type is above 9). The one
// parser of Push operands: the action reader, the list walk, the interpreter's
// byte walk and the block decoder all take their values from it.
std::optional<Value> read_push_value(std::span<const uint8_t> data, size_t& at, uint8_t type);
// The same from a reader, which moves past the value.
std::optional<Value> read_value(Reader& r, uint8_t type);

using StrList = PackedList<StrCodec>;
using ParamList = PackedList<ParamCodec>;
using ValueList = PackedList<ValueCodec>;

// The operands of the actions that have any, one struct per action, named as
// its opcode.
namespace actions {

struct GotoFrame {
    static constexpr OpCode OPCODE = OpCode::GotoFrame;
    uint16_t frame = 0;
};
struct GetUrl {
    static constexpr OpCode OPCODE = OpCode::GetUrl;
    SwfStr url;
    SwfStr target;
};
struct StoreRegister {
    static constexpr OpCode OPCODE = OpCode::StoreRegister;
    uint8_t register_index = 0;
};
struct ConstantPool {
    static constexpr OpCode OPCODE = OpCode::ConstantPool;
    StrList strings;
};
struct WaitForFrame {
    static constexpr OpCode OPCODE = OpCode::WaitForFrame;
    uint16_t frame = 0;
    uint8_t num_actions_to_skip = 0;
};
struct SetTarget {
    static constexpr OpCode OPCODE = OpCode::SetTarget;
    SwfStr target;
};
struct GotoLabel {
    static constexpr OpCode OPCODE = OpCode::GotoLabel;
    SwfStr label;
};
struct WaitForFrame2 {
    static constexpr OpCode OPCODE = OpCode::WaitForFrame2;
    uint8_t num_actions_to_skip = 0;
};
struct DefineFunction2 {
    static constexpr OpCode OPCODE = OpCode::DefineFunction2;
    SwfStr name;
    ParamList params;
    std::span<const uint8_t> actions;
    FunctionFlags flags;
    uint8_t register_count = 0;
};
// The three blocks follow each other in the action bytes.
struct Try {
    static constexpr OpCode OPCODE = OpCode::Try;
    static constexpr uint8_t HAS_CATCH = 0x01;
    static constexpr uint8_t HAS_FINALLY = 0x02;
    static constexpr uint8_t CATCH_IN_REGISTER = 0x04;

    const uint8_t* blocks = nullptr;
    uint16_t try_size = 0;
    uint16_t catch_size = 0;
    uint16_t finally_size = 0;
    uint8_t flags = 0;  // the three bits above
    uint8_t catch_register = 0;
    SwfStr catch_name;

    std::span<const uint8_t> try_body() const { return {blocks, try_size}; }
    // The catch block with what it binds, when the Try has one.
    std::optional<std::pair<CatchVar, std::span<const uint8_t>>> catch_body() const {
        if (!(flags & HAS_CATCH)) return std::nullopt;
        CatchVar var = catch_var::Var{catch_name};
        if (flags & CATCH_IN_REGISTER) var = catch_var::Register{catch_register};
        return std::pair{var, std::span<const uint8_t>(blocks + try_size, catch_size)};
    }
    std::optional<std::span<const uint8_t>> finally_body() const {
        if (!(flags & HAS_FINALLY)) return std::nullopt;
        return std::span<const uint8_t>(blocks + try_size + catch_size, finally_size);
    }
};
struct With {
    static constexpr OpCode OPCODE = OpCode::With;
    std::span<const uint8_t> actions;
};
struct Push {
    static constexpr OpCode OPCODE = OpCode::Push;
    ValueList values;
};
struct Jump {
    static constexpr OpCode OPCODE = OpCode::Jump;
    int16_t offset = 0;
};
struct GetUrl2 {
    static constexpr OpCode OPCODE = OpCode::GetUrl2;
    GetUrlFlags flags;
};
struct DefineFunction {
    static constexpr OpCode OPCODE = OpCode::DefineFunction;
    SwfStr name;
    StrList params;
    std::span<const uint8_t> actions;
};
struct If {
    static constexpr OpCode OPCODE = OpCode::If;
    int16_t offset = 0;
};
struct GotoFrame2 {
    static constexpr OpCode OPCODE = OpCode::GotoFrame2;
    bool set_playing = false;
    uint16_t scene_offset = 0;
};
// An unassigned opcode with the bytes of its declared body (empty below 0x80).
struct Unknown {
    uint8_t opcode = 0;
    std::span<const uint8_t> data;
};

}  // namespace actions

template <typename T>
struct ActionOperands;  // where T sits in an Action (below)

class Action {
public:
    // End.
    constexpr Action() = default;
    // An action that carries nothing.
    constexpr explicit Action(OpCode kind) : kind_(kind) {}
    // An action with its operands.
#define VINDLE_AVM1_CONSTRUCTOR_NONE(name)
#define VINDLE_AVM1_CONSTRUCTOR_FIELDS(name)                         \
    constexpr Action(const actions::name& x) : kind_(OpCode::name) { \
        std::construct_at(&operands_.name##_, x);                    \
    }
#define VINDLE_AVM1_CONSTRUCTOR(name, byte, operands, pops, pushes) VINDLE_AVM1_CONSTRUCTOR_##operands(name)
    VINDLE_AVM1_ACTIONS(VINDLE_AVM1_CONSTRUCTOR)
#undef VINDLE_AVM1_CONSTRUCTOR
#undef VINDLE_AVM1_CONSTRUCTOR_FIELDS
#undef VINDLE_AVM1_CONSTRUCTOR_NONE
    constexpr Action(const actions::Unknown& x) : kind_(static_cast<OpCode>(x.opcode)) {
        std::construct_at(&operands_.Unknown_, x);
    }

    // The opcode: an `OpCode` enumerator, or the unassigned byte of an unknown action.
    constexpr OpCode kind() const { return kind_; }
    constexpr uint8_t opcode() const { return static_cast<uint8_t>(kind_); }
    // Whether the opcode is an assigned one.
    bool known() const { return opcode_from_u8(opcode()).has_value(); }

    template <typename T>
    bool is() const {
        if constexpr (std::is_same_v<T, actions::Unknown>)
            return !known();
        else
            return kind_ == T::OPCODE;
    }
    template <typename T>
    const T* get_if() const {
        return is<T>() ? &(operands_.*ActionOperands<T>::MEMBER) : nullptr;
    }
    template <typename T>
    const T& get() const {
        if (!is<T>()) fatal("AVM1 action read as the wrong kind");
        return operands_.*ActionOperands<T>::MEMBER;
    }

    struct Empty {};
    union Operands {
        constexpr Operands() : none() {}
        Empty none;
#define VINDLE_AVM1_MEMBER_NONE(name)
#define VINDLE_AVM1_MEMBER_FIELDS(name) actions::name name##_;
#define VINDLE_AVM1_MEMBER(name, byte, operands, pops, pushes) VINDLE_AVM1_MEMBER_##operands(name)
        VINDLE_AVM1_ACTIONS(VINDLE_AVM1_MEMBER)
#undef VINDLE_AVM1_MEMBER
#undef VINDLE_AVM1_MEMBER_FIELDS
#undef VINDLE_AVM1_MEMBER_NONE
        actions::Unknown Unknown_;
    };

private:
    OpCode kind_ = OpCode::End;
    Operands operands_;
};

#define VINDLE_AVM1_SLOT_NONE(name)
#define VINDLE_AVM1_SLOT_FIELDS(name)                                                          \
    template <>                                                                                \
    struct ActionOperands<actions::name> {                                                     \
        static constexpr actions::name Action::Operands::*MEMBER = &Action::Operands::name##_; \
    };
#define VINDLE_AVM1_SLOT(name, byte, operands, pops, pushes) VINDLE_AVM1_SLOT_##operands(name)
VINDLE_AVM1_ACTIONS(VINDLE_AVM1_SLOT)
VINDLE_AVM1_SLOT_FIELDS(Unknown)
#undef VINDLE_AVM1_SLOT
#undef VINDLE_AVM1_SLOT_FIELDS
#undef VINDLE_AVM1_SLOT_NONE

static_assert(std::is_trivially_copyable_v<Action>);
static_assert(sizeof(Action) <= 64);

// The opcode byte of a decoded action.
inline uint8_t action_opcode(const Action& a) { return a.opcode(); }
// The display form of the action's opcode ("Push", "Unknown(160)").
std::string action_name(const Action& a);
// "Unknown { opcode: 160, data: [170, 187] }"
std::string debug_string(const actions::Unknown& u);
// The action with its operands: "Stop", "GotoFrame { frame: 5 }",
// "Push { values: [Str(\"a\"), Int(1)] }".
std::string debug_string(const Action& a);
// "Str(\"a\")", "Int(1)", "Undefined".
std::string debug_string(const Value& v);

}  // namespace vindle::swf::avm1
