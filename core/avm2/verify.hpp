#pragma once
// `verify_method`: turns the ABC body of a bytecode method into the ops it
// runs as, on the method's first call. Only code reachable from the start and
// from handlers that can be entered is decoded; each instruction's registers,
// branch targets, slots, pool indices and the method's flags are checked, its
// pool operands and class names resolved, and the exception ranges and branch
// targets turned into op indices. The op list is then cut into basic blocks
// and interpreted over what is known of every register, stack slot and scope
// entry (optimizer/type_aware): no path may push past the body's maximum
// stack or scope depth, pop what is not there, meet another path with
// different depths, read slots of a value of no known class or use super
// without a superclass. With `Avm2::optimizer_enabled` the same states then
// rewrite ops into faster kinds; the peephole, dead-code and nop passes run
// either way.
//
// Every failure is an `Error` (as a rule a VerifyError) and nothing is kept:
// the next call verifies again.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/avm2/error.hpp"
#include "core/avm2/forwarding.hpp"
#include "core/avm2/frame_counts.hpp"
#include "core/avm2/op.hpp"

namespace vindle::avm2 {

// One entry of a method's exception table, by op index. An entry whose range
// covers no op that can throw has first, end and target 0, so it never
// matches (its index, which `NewCatch` names, stays the same).
struct VerifiedException {
    size_t first = 0;   // first covered op (inclusive)
    size_t end = 0;     // end of the range (exclusive)
    size_t target = 0;  // the handler's first op
    // The class of the handler's catch scope object (one slot named by the
    // handler's variable), null when the entry names no variable.
    gc::Gc<ClassData> catch_class;
    // The class the handler accepts, null for a handler of any type.
    gc::Gc<ClassData> catch_type;
};

// What every call of a verified method sets up, read once from its body,
// flags and resolved signature (by `function::exec`, once it is verified).
struct CallShape {
    // What an argument must be to go into its parameter's register as it
    // is: a value of one kind, any value, or none (it is always coerced).
    enum class Param : uint8_t {
        Boolean = static_cast<uint8_t>(Value::Kind::Bool),
        Number = static_cast<uint8_t>(Value::Kind::Number),
        Int = static_cast<uint8_t>(Value::Kind::Integer),
        String = static_cast<uint8_t>(Value::Kind::String),
        Any = 0xFE,
        Coerced = 0xFF,
    };
    bool ready = false;  // filled
    // A class or script initializer (as its verification was told).
    bool static_init = false;
    // Its unit is a movie's, not the class library's: while it runs, its
    // movie is the caller movie.
    bool own_movie = false;
    // Ready, and a call from a running body may set its frame up in place in
    // the interpreter loop: no varargs object, no class or script
    // initializer, and a body whose last op does not fall through.
    bool in_place = false;
    uint8_t flags = 0;       // the ABC flag bits the calls read
    uint32_t locals = 0;     // registers
    uint32_t frame_len = 0;  // registers, then the operand stack
    std::vector<Param> params;
    uint32_t param_count = 0;  // of `params`
    // The interpreter's general entry of a frame set up in place clears the
    // registers past the parameters up to this one (`locals` at most): each
    // from here on is written by the body's first ops before any op reads it,
    // with no handler over those ops, so its stale value is never seen. (So
    // does the lean entry that stores defaults; the other lean entries,
    // whose frames are mostly small, clear up to `locals` when they clear
    // any.)
    uint32_t cleared_end = 0;
    // The first parameter from which on each has a default that fits it as
    // it is (`frame_entry::argument_fits`); `param_count` when the last has
    // none.
    uint32_t defaults_fit_from = 0;
    // What the registers from `defaults_fit_from + 1` up to `cleared_end`
    // start from in a call that leaves the parameters from
    // `defaults_fit_from` on to their defaults: those defaults, then
    // undefined for the registers past the parameters. A call of `a`
    // arguments (`defaults_fit_from` or more, fewer than the parameters)
    // copies its registers from `a + 1` on from entry `a - defaults_fit_from`.
    // (The defaults are the method's own, which its resolved parameters keep
    // alive.)
    std::vector<Value> entry_fill;
    // When the body starts with a run of constant stores into the registers
    // from `cleared_end` on (`optimizer::join_constant_store_runs`), the
    // run's length: `entry_fill` then holds its values after the cleared
    // ones (the copy ends at `cleared_end` plus it), and such a call's frame
    // starts past the run's ops (its first and the rest). Else none.
    uint32_t fill_skips_ops = 0;
    // `frame_len` in bytes: the entries in the interpreter loop find the end
    // of a window with one add.
    uint64_t frame_bytes = 0;
    // `locals` in bytes: where the operand stack of a window starts, found
    // with one add.
    uint64_t locals_bytes = 0;
    // The counts a frame of a call set up in place starts with (`locals`,
    // `frame_len`, an empty operand stack, no initializer), copied into its
    // activation in one piece.
    FrameCounts counts;
};

class DomainData;
struct ClassBoundMethod;
struct VerifiedMethodInfo;

// What one `CallMethod` op of a body last called, for the last two receiver
// vtables it saw (the latest first): the vtable, its entry for the op's
// index, and, when that entry's method is verified and its frames are set up
// in place, its verified form (null otherwise). A receiver with one of these
// vtables runs that entry. The vtables are held weakly: while the site is
// traced, the collector keeps a dead vtable's memory from being used again,
// so no other vtable can ever have its address. The entries point into the
// vtables' method tables, which are never reallocated once a vtable is made.
struct CallMethodSite {
    struct Way {
        gc::WeakMember<VTableData> vtable;
        const ClassBoundMethod* entry = nullptr;
        const VerifiedMethodInfo* info = nullptr;
        // The domain of the entry's scope, none when it has none (a frame
        // then takes its caller's); kept alive by the scope, as the entry is
        // by its vtable.
        const DomainData* domain = nullptr;
        // Set with `info` when the site's calls can take the lean entry:
        // the entry's scope has a domain, the method keeps the caller movie
        // as it is (it is of the unit of the site's body, or runs no movie
        // of its own), sets no default XML namespace of its own, and has as
        // many parameters as the site's op passes arguments: `LEAN_ONE_ARG`
        // when that is one (its kinds in `first_param_kinds`),
        // `LEAN_NO_ARGS` when none, else `LEAN`; `NOT_LEAN` otherwise.
        static constexpr uint8_t NOT_LEAN = 0, LEAN = 1, LEAN_ONE_ARG = 2, LEAN_NO_ARGS = 3;
        uint8_t lean = NOT_LEAN;
        // Set with `info`, without `lean`, when the calls could take the lean
        // entry but pass fewer arguments than the method has parameters,
        // each parameter past them with a default that fits it as it is
        // (`CallShape::defaults_fit_from`): the lean entry then stores the
        // defaults too.
        bool lean_with_defaults = false;
        // Set, with no `info`, when the calls can run the entry's method at
        // once as a fast-call native (one that runs in its caller's frame
        // and never fails): it takes no parameters, and the site's op passes
        // no arguments.
        bool fast_native = false;
        // Set with `fast_native` when that native is Array's `length` getter,
        // which the interpreter reads in line for an array.
        bool array_length = false;
        // Set, with `info` and without `lean`, when the method's body only
        // reads slot `slot` of its receiver and returns it as it is (a
        // getter such as `function get_size() return s;`), has no
        // parameters, and the calls could take the lean entry otherwise: a
        // call with room for the method's frame reads the slot with no
        // frame of its own.
        bool reads_slot = false;
        // Set with `info`: the kinds of value (a bit for each `Value::Kind`)
        // that fit the method's first parameter as they are
        // (`frame_entry::fitting_kinds`), none when it has no parameter; the
        // lean entries test a call's one argument against it.
        uint8_t first_param_kinds = 0;
        // Set with `info`: the method has registers past the receiver and
        // the site's arguments that its entry clears (those before
        // `CallShape::cleared_end`), which the lean entry then clears with
        // the rest up to the operand stack.
        bool clears_registers = false;
        // Set with `info`: a parameter of the method is of a class
        // (`CallShape::Param::Coerced`), which the lean entry's calls may
        // pass an argument that needs no coercion for.
        bool class_params = false;
        // Set with `info` when the method's first parameter is of a class
        // that is not one of the built-in types: the class, which an object
        // argument goes into as it is only when it is its own class (null
        // goes in as it is too; anything else is coerced). The lean entries
        // test a first argument that does not fit by its kind against it.
        // (Kept alive by the method's resolved parameters.)
        const ClassData* first_param_class = nullptr;
        uint32_t slot = 0;
        // Set with `info`: the kinds that fit the method's second parameter
        // as they are, as `first_param_kinds` for the first (none when it has
        // fewer than two); the lean entries test the second of a call's two
        // arguments against it.
        uint8_t second_param_kinds = 0;
        // Set, with no `info`, when the entry's method is a fast-call native
        // (as for `fast_native`) of one or two parameters, as many as the
        // site's op passes arguments, each untyped or of a type that takes
        // values of its own kinds as they are (Number an int or a Number,
        // int an int, Boolean a Boolean, String a string or null): those
        // kinds in `first_param_kinds` and `second_param_kinds`. A call of a
        // String method whose arguments are each among them runs the native
        // at once.
        bool fast_native_args = false;
    };
    Way ways[2];
    // How many times a way was taken (the interpreter gives the site up
    // past a bound).
    uint32_t fills = 0;
    // The method table index its op calls by (which the op's word held
    // before it had this site).
    uint32_t disp_id = 0;
};

// The cases of a chain of string cases over one local (each a
// `LocalEqualsString` with an interned constant and a forward `IfFalse` to the
// next), for a local holding an interned string: the op each case's body
// starts at, found by the string's address (the first case of a string
// repeated), and the op past the chain for any other string.
struct StringCaseTable {
    struct Entry {
        const void* string = nullptr;  // null: no case
        uint32_t to = 0;
    };
    std::vector<Entry> entries;  // a power of two of them, half of them free at least
    uint32_t miss = 0;
    [[gnu::always_inline]] uint32_t find(const void* string) const {
        const size_t mask = entries.size() - 1;
        for (size_t i = slot_of(string, mask);; i = (i + 1) & mask) {
            const Entry& e = entries[i];
            if (e.string == string) return e.to;
            if (e.string == nullptr) return miss;
        }
    }
    static size_t slot_of(const void* string, size_t mask) {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(string) * 0x9E3779B97F4A7C15ull) >> 40) &
               mask;
    }
};

// What one `Call` op of a body last called on the lean closure entry: the
// method of the function object and its verified form, taken only for a
// method whose calls from the site can take that entry (verified with its
// frames set up in place, of the unit of the site's body or running no
// movie of its own, setting no default XML namespace of its own, with as
// many parameters as the op passes arguments). The method is held weakly, as
// `CallMethodSite` holds its vtables: while the site is traced, a dead
// method's memory is not used again, so a live function object's method is
// the one kept only if it is that method, whose verified form, once made,
// never changes.
struct ClosureCallSite {
    gc::WeakMember<MethodData> method;
    const VerifiedMethodInfo* info = nullptr;
    // How many times a method was kept (the interpreter keeps no other past
    // a bound).
    uint32_t fills = 0;
    // Set when the kept method's body only makes a closure over its one
    // parameter, kept in a new activation (`PushScopeLocal 0`,
    // `PushNewActivation`, the slot store, `NewFunction`, `ReturnValue`):
    // the interpreter then makes the closure without a frame where it can.
    bool makes_closure = false;
    // Set with `makes_closure` where the ops after the site's only call the
    // closure it gives, at once, with one argument: an optional coercion to
    // Function, its receiver from an outer scope, a local scope or null and
    // its argument from a register (or both from two registers, in one op),
    // then a `Call` of one argument, this many ops past the op after the
    // site's (0: they do not, or the activation's one slot is neither
    // untyped nor an int).
    uint8_t result_called_at = 0;
    // Then whether that slot is untyped (else it is an int).
    bool untyped_slot = false;
    // Set when the kept method's body only works out an int from its
    // registers, its outer scopes' slots and int constants with int ops, and
    // returns it as it is: the interpreter then works it out without a frame
    // where every value it reads is an int.
    bool computes_int = false;
    // Then the interpreter's codes of that body's ops, in order, and whether
    // it reads its receiver's register.
    uint8_t int_codes[12] = {};
    bool reads_receiver = false;
};

// What one `NewObject` op of a body last laid out from its site's layout
// (core/avm2/literal_layout.hpp): the string records of the literal's keys,
// each with the word its entry took, and the stamp of the layout they
// matched. A literal whose keys are these records, at a site whose layout
// still has that stamp, takes the words at once; any other is checked by
// text (and kept here when it matches). The records are held weakly, as
// `CallMethodSite` holds its vtables: while the site is traced, a dead
// string's memory is not used again, so a live key is one kept only if it is
// that record, whose text never changes.
class ClassObject;
struct LiteralSite {
    // The most pairs of a literal laid out at once.
    static constexpr uint32_t MAX_KEYS = 5;
    uint64_t stamp = 0;  // none kept
    // The layout of that stamp, in the thread's table of layouts (which
    // lives as long as the thread: a site runs on its arena's thread alone),
    // once one was kept; it has another stamp once its place was taken again.
    const void* layout = nullptr;
    gc::WeakMember<common::AvmStringRepr> keys[MAX_KEYS];
    uint64_t words[MAX_KEYS] = {};
    // What NewObject calls first for a literal of `n` pairs at `site` with
    // this record (`ScriptObject::new_literal`): once keys are kept, the
    // body for their count, which makes the literal of the kept layout or
    // declines (null); before, one that declines.
    using Make = Object (*)(gc::Mutation& mc, ClassObject class_object, const void* site,
                            const LiteralSite& keys, const Value* pairs, uint32_t n);
    Make make = &declined_literal;
    static Object declined_literal(gc::Mutation& mc, ClassObject class_object, const void* site,
                                   const LiteralSite& keys, const Value* pairs, uint32_t n);
};

// The verified form of a method, kept by the method once made.
struct VerifiedMethodInfo {
    std::vector<Op> ops;
    std::vector<VerifiedException> exceptions;
    CallShape call;
    // One per `CallMethod` op, once the ops are final (`number_call_sites`);
    // never resized after. (The interpreter keeps them up to date as it runs
    // the ops, which hold their sites' addresses: the record is never copied
    // once numbered.)
    mutable std::vector<CallMethodSite> call_sites;
    // The string case tables the interpreter made for chains it ran
    // (`Op::case_table`).
    mutable std::vector<StringCaseTable> string_cases;
    // One per `Call` op, once the ops are final (`number_call_sites`); never
    // resized after. (The ops hold their sites' addresses: the record is
    // never copied once numbered.)
    mutable std::vector<ClosureCallSite> closure_call_sites;
    // One per `NewObject` op, once the ops are final (`number_call_sites`);
    // never resized after (the ops hold their sites' addresses).
    mutable std::vector<LiteralSite> literal_sites;
    // Set when the body only hands its checked receiver to a native of its
    // class (`find_forwarding`), once the ops are final.
    Forwarding forwarding;
    // Set when no code can tell one activation of the method from another
    // (`NewActivation` of a class of no traits whose object is only ever
    // pushed as a scope): the one object every run of it pushes.
    Value shared_activation;
    // The values of the runs of constant stores their first op stores at
    // once (`optimizer::join_constant_store_runs`), each from its first.
    std::vector<std::vector<Value>> constant_runs;
    // The registers past the body's own that the ops use (the properties of
    // literals kept in registers, `optimizer::literals_to_registers`): each
    // frame has that many more.
    uint32_t added_registers = 0;

    void trace(gc::Tracer& t) const;
};

// Gives each `CallMethod` op of `info` its site: its word becomes the site's
// address in `call_sites`, and the site keeps the method table index
// (`Op::has_call_site`; an op whose site is dropped holds the index again,
// which the interpreter never does to the ops it runs). Each `Call` op's
// word becomes the address of its site in `closure_call_sites`, and each
// `NewObject` op's word the address of its site in `literal_sites`. Run
// once, on the final ops, before they first run.
void number_call_sites(VerifiedMethodInfo& info);

// The site of a `CallMethod` op, none when it has none: read from the op
// alone.
[[gnu::always_inline]] inline CallMethodSite* call_method_site(const Op& o) {
    if (!o.has_call_site()) return nullptr;
    auto* site = reinterpret_cast<CallMethodSite*>(o.word());
    if (site == nullptr) __builtin_unreachable();  // (set to a site's address)
    return site;
}
// The site of a `CallMethod` op the interpreter runs: every such op has one
// (`number_call_sites` gives it before the op first runs, and the
// interpreter never takes it away), so that the op's word alone is read.
[[gnu::always_inline]] inline CallMethodSite& running_call_method_site(const Op& o) {
#ifndef NDEBUG
    if (!o.has_call_site()) fatal("AVM2 CallMethod run without its site");
#endif
    return *reinterpret_cast<CallMethodSite*>(o.word());
}
// The method table index a `CallMethod` op calls by, kept by its site when
// it has one.
inline uint32_t call_method_disp_id(const Op& o) {
    const CallMethodSite* site = call_method_site(o);
    return site ? site->disp_id : o.low_word();
}

// What verification reads of the frame the method is called in, beyond the
// domain its activation gives.
struct FrameShape {
    // The number of entries of the method's outer scope chain.
    uint32_t outer_scope_depth = 0;
    // Set for a class or script initializer.
    bool static_init = false;
};

// How `verify_method` gets from the body to the ops: `Direct` takes the short
// cuts where they give what the plain steps give, `Reference` only the plain
// steps (kept so that the two can be held against each other).
enum class VerifyPath : uint8_t { Direct, Reference };

// Verifies and translates the body of a bytecode method whose signature is
// resolved. The activation gives the domain that class names are looked up in.
Result<VerifiedMethodInfo> verify_method(Activation& activation, Method method, const FrameShape& frame,
                                         VerifyPath path = VerifyPath::Direct);

// The class a multiname names in the activation's domain: VerifyError 1014
// for a multiname with run-time parts ("[]") or a class the domain does not
// define.
Result<gc::Gc<ClassData>> lookup_class(Activation& activation, TranslationUnit& unit, uint32_t name_index);

}  // namespace vindle::avm2
