#pragma once
// The type-aware pass: an abstract interpretation of a method's ops over
// basic blocks. What is known of each register, operand-stack slot and scope
// entry at each block's entry is computed by merging the states of every path
// into it; on the way every stack, scope, slot and super rule is checked.
// With the optimizer on, the walks from the final entry states also replace
// ops by the specialised kinds that the known types make safe.

#include <cstdint>
#include <optional>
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
    // Whether a value of this kind needs no coercion to `type` (none: any type).
    bool matches_type(const ClassData* type) const;
    // The instance vtable of the class, none for none or an interface.
    gc::Gc<VTableData> vtable() const;

    friend bool operator==(const OptValue& a, const OptValue& b) {
        return a.cls == b.cls && a.known == b.known && a.fits_int == b.fits_int &&
               a.fits_uint == b.fits_uint && a.not_null == b.not_null;
    }
};

struct ScopeValue {
    OptValue value;
    bool with = false;
};

struct AbstractState {
    std::vector<OptValue> locals;
    std::vector<OptValue> stack;
    uint32_t stack_limit = 0;
    std::vector<ScopeValue> scope;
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
    AbstractState entry;
    bool register0_written = false;
    uint32_t outer_scope_depth = 0;
    // The core classes when the caller has found them already.
    std::optional<CoreClasses> core;
};

// The verification pass; with `rewrite` set, the rewrites its final walks found are applied.
Result<void> run_type_aware(Activation& activation, PassInput& input, bool rewrite);

}  // namespace optimizer
}  // namespace vindle::avm2
