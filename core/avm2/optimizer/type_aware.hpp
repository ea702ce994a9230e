#pragma once
// The type-aware pass: an abstract interpretation of a method's ops over
// basic blocks. What is known of each register, operand-stack slot and scope
// entry at each block's entry is computed by merging the states of every path
// into it; on the way every stack, scope, slot and super rule is checked.
// With the optimizer on, the walks from the final entry states also replace
// ops by the specialised kinds that the known types make safe.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/avm2/error.hpp"
#include "core/avm2/method.hpp"
#include "core/avm2/op.hpp"
#include "core/avm2/optimizer/blocks.hpp"

namespace vindle::avm2 {

class ClassData;
class VTableData;
struct VerifiedException;

namespace optimizer {

// The classes the pass names itself, as the class library's domain defines
// them; one is null while the library lacks it.
struct CoreClasses {
    gc::Gc<ClassData> object, int_, uint, number, boolean, string, array, function, void_, namespace_;

    static CoreClasses find(Activation& activation);
};

// The builtin kind of a class: 0 int ... 7 a script's globals, 255 for every
// other class (and for none).
uint8_t builtin_kind(const ClassData* cls);

struct OptValue {
    static constexpr uint8_t KNOWN_TRUE = 0;
    static constexpr uint8_t KNOWN_FALSE = 1;
    static constexpr uint8_t KNOWN_NULL = 2;
    static constexpr uint8_t KNOWN_RECEIVER = 3;
    static constexpr uint8_t UNKNOWN = 255;

    gc::Gc<ClassData> cls;
    uint8_t known = UNKNOWN;
    bool fits_int = false;
    bool fits_uint = false;
    bool not_null = false;
    // The class is the one a bound name lookup answers with while verifying,
    // but the lookup may answer with an entry it passed over at run time
    // (`FindPropGuarded`): the class types the ops after it for their checks,
    // and proves nothing that would rewrite them.
    bool unproven = false;

    static OptValue any() { return {}; }
    static OptValue of_class(gc::Gc<ClassData> c) { return OptValue{c}; }
    static OptValue of_class_not_null(gc::Gc<ClassData> c) {
        OptValue v{c};
        v.not_null = true;
        return v;
    }
    static OptValue null_constant() {
        OptValue v;
        v.known = KNOWN_NULL;
        return v;
    }

    bool is_null() const { return known == KNOWN_NULL; }
    // Not null and of a class whose instances are objects, which convert to true.
    bool known_truthy() const;

    // The join of two values; `number` is the Number class.
    OptValue merged_with(const OptValue& other, gc::Gc<ClassData> number) const;
    // Whether a value of this kind needs no coercion to `type` (none: any
    // type); never for a type when the class is unproven.
    bool matches_type(const ClassData* type) const;
    // The class where it is proven, none otherwise: what a rewrite may rest on.
    gc::Gc<ClassData> proven_class() const { return unproven ? gc::Gc<ClassData>() : cls; }
    // The instance vtable of the class, none for none or an interface.
    gc::Gc<VTableData> vtable() const;

    friend bool operator==(const OptValue& a, const OptValue& b) {
        return a.cls == b.cls && a.known == b.known && a.fits_int == b.fits_int &&
               a.fits_uint == b.fits_uint && a.not_null == b.not_null && a.unproven == b.unproven;
    }
};

struct ScopeValue {
    OptValue value;
    bool with = false;
};

// The values of one part of a state: a vector of plain values whose pushes,
// pops and copies inline, and which grows out of line (it never shrinks).
template <class T>
class StateValues {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    StateValues() = default;
    StateValues(const StateValues& o) { *this = o; }
    StateValues(StateValues&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
        o.data_ = nullptr;
        o.size_ = o.capacity_ = 0;
    }
    StateValues& operator=(const StateValues& o) {
        if (this == &o) return *this;
        if (o.size_ > capacity_) grow(o.size_);
        if (o.size_ != 0) std::memcpy(static_cast<void*>(data_), o.data_, o.size_ * sizeof(T));
        size_ = o.size_;
        return *this;
    }
    StateValues& operator=(StateValues&& o) noexcept {
        if (this == &o) return *this;
        release_storage();
        data_ = o.data_;
        size_ = o.size_;
        capacity_ = o.capacity_;
        o.data_ = nullptr;
        o.size_ = o.capacity_ = 0;
        return *this;
    }
    ~StateValues() { release_storage(); }
    // Trades values and rooms with `o`.
    void swap(StateValues& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

    void push_back(const T& v) {
        if (size_ == capacity_) [[unlikely]]
            grow(size_ + 1);
        ::new (static_cast<void*>(data_ + size_)) T(v);
        ++size_;
    }
    void pop_back() { --size_; }
    void clear() { size_ = 0; }
    void reserve(size_t n) {
        if (n > capacity_) grow(n);
    }
    // Shrinks to `n` values, or grows with copies of `fill`.
    void resize(size_t n, const T& fill = T()) {
        if (n > capacity_) grow(n);
        for (size_t i = size_; i < n; ++i) ::new (static_cast<void*>(data_ + i)) T(fill);
        size_ = n;
    }
    void assign(size_t n, const T& v) {
        size_ = 0;
        resize(n, v);
    }

private:
    // Room for at least `n` values, the ones held kept.
    [[gnu::noinline]] void grow(size_t n) {
        size_t room = capacity_ * 2 > n ? capacity_ * 2 : n;
        if (room < 8) room = 8;
        T* fresh = static_cast<T*>(::operator new(room * sizeof(T)));
        if (size_ != 0) std::memcpy(static_cast<void*>(fresh), data_, size_ * sizeof(T));
        release_storage();
        data_ = fresh;
        capacity_ = room;
    }
    void release_storage() {
        if (data_) ::operator delete(data_);
        data_ = nullptr;
        capacity_ = 0;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

struct AbstractState {
    StateValues<OptValue> locals;
    StateValues<OptValue> stack;
    uint32_t stack_limit = 0;
    StateValues<ScopeValue> scope;
    uint32_t scope_limit = 0;

    // Merges `incoming` into this entry state; gives whether anything changed.
    Result<bool> merge_with(const AbstractState& incoming, Activation& activation, gc::Gc<ClassData> number);
};

// What the verifier gives the pass.
struct PassInput {
    Method method;
    std::vector<Op>& ops;
    const std::vector<VerifiedException>& exceptions;
    const Blocks& blocks;
    // The state at the method's entry; the pass may take its rooms (its
    // values after the pass are not meaningful).
    AbstractState& entry;
    bool register0_written = false;
    uint32_t outer_scope_depth = 0;
    // The ops are one block, entered at op 0 only (no branch, switch or
    // handler): `blocks` is not read.
    bool one_block = false;
    // The core classes when the caller has found them already.
    std::optional<CoreClasses> core = std::nullopt;
    // Whether the stack and scope depths after each op are held against the
    // op table (a check of the pass itself: a disagreement is fatal). Such a
    // walk also takes every op through the general steps, with none of the
    // short cuts taken in line, so that the two can be held against each other.
    bool check_effects = true;
    // Set by the pass when a rewrite replaced an op that holds branch targets
    // or made one.
    bool targets_changed = false;
    // Set by the pass when a walk noted a scope push known not to fail
    // (without one, no scope push can be elided).
    bool not_null_scope_push = false;
};

// The verification pass; with `rewrite` set, the rewrites its final walks found are applied.
Result<void> run_type_aware(Activation& activation, PassInput& input, bool rewrite);

}  // namespace optimizer
}  // namespace vindle::avm2
