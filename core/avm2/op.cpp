/*
 * Builds, traces and prints single `Op` records. The kind's layout is the one key to what the
 * fields mean, so the builders test it before storing operands, `Op::trace` uses it to tell object
 * pointers from plain numbers in the word, and `disassemble` uses it to choose which accessors to
 * call. The name guard record keeps its own references and is traced through the op that holds it.
 * The text helpers in the unnamed namespace serve `disassemble` alone and give a placeholder for
 * null or unknown operands.
 */
#include "core/avm2/op.hpp"

#include <bit>

#include <fmt/format.h>

#include "base/debug_quote.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/value.hpp"
#include "core/avm2/verify.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2 {

// Four layouts share the field n, while the checking constructor accepts just one expected layout,
// so the test is written out here and the op is filled by hand. The word stays zero.
Op Op::with_n(OpKind k, uint32_t n) {
    OpLayout l = op_info(k).layout;
    if (l != OpLayout::REG && l != OpLayout::ARGS && l != OpLayout::LINE && l != OpLayout::U32)
        fatal("AVM2 op built with the operands of another layout");
    Op op;
    op.kind_ = k;
    op.n_ = n;
    return op;
}

// The bits are copied rather than converted, so negative zero and NaN come back from `f64`
// unchanged.
Op Op::with_f64(OpKind k, double v) { return Op(k, OpLayout::F64).set_word(std::bit_cast<uint64_t>(v)); }

double Op::f64() const { return std::bit_cast<double>(word_); }

Op Op::with_class(OpKind k, gc::Gc<ClassData> c) {
    OpLayout l = op_info(k).layout;
    if (l != OpLayout::CLASS && l != OpLayout::CLASS_UNREAD && l != OpLayout::RETURN_TYPE)
        fatal("AVM2 op built with the operands of another layout");
    Op op;
    op.kind_ = k;
    op.set_ptr(c.get());
    return op;
}

// Takes the layouts whose word is a plain index. `CallMethod` also keeps a number there but has
// its own layout and builder, and is refused here.
Op Op::with_word(OpKind k, uint64_t w) {
    OpLayout l = op_info(k).layout;
    if (l != OpLayout::TARGET && l != OpLayout::SCOPE && l != OpLayout::SLOT && l != OpLayout::EXCEPTION)
        fatal("AVM2 op built with the operands of another layout");
    Op op;
    op.kind_ = k;
    op.word_ = w;
    return op;
}

// A layout whose word points to a collected object needs a case here: without one it falls to the
// default and the object could be freed while the op still refers to it. The reverse matters too,
// since visiting a double or a branch target would treat a number as a pointer.
void Op::trace(gc::Tracer& t) const {
    switch (layout()) {
        case OpLayout::CLASS:
        case OpLayout::RETURN_TYPE: t.visit(class_()); break;
        case OpLayout::MN:
        case OpLayout::ARGS_MN: t.visit(multiname()); break;
        case OpLayout::METHOD:
        case OpLayout::ARGS_METHOD: t.visit(method()); break;
        case OpLayout::STRING:
        case OpLayout::DEBUG:
        case OpLayout::REG_STRING: t.visit(string()); break;
        case OpLayout::NAMESPACE: ns().trace(t); break;
        case OpLayout::SCRIPT: t.visit(script()); break;
        case OpLayout::SWITCH: t.visit(lookup_switch()); break;
        case OpLayout::NAME_GUARD: t.visit(name_guard()); break;
        // Also reached by layouts whose word is a number, a native function or a call site's
        // address; none of these is visited through the op.
        default: break;  // CLASS_UNREAD: a core class, kept alive by the runtime
    }
}

// The script and the assumed target are visited whatever the target kind is, but only the first
// `check_count` entries of the fixed array are in use.
void NameGuardData::trace(gc::Tracer& t) const {
    t.visit(name);
    t.visit(script);
    t.visit(target_assumed);
    for (size_t i = 0; i < check_count; ++i) t.visit(checks[i].assumed);
}

// Answers for the worst case: a guard that depends on the outer chain's length counts as reading
// scopes even if its own checks name none. A guard bound to a script whose one check is the
// receiver gives false, as it needs register 0 alone.
bool NameGuardData::reads_scopes() const {
    // A lookup made in full (see `outer_len`) searches the local scopes too.
    if (target == Target::ScopeObject || outer_len != NO_OUTER) return true;
    // An entry with neither flag set is a local scope entry.
    for (size_t i = 0; i < check_count; ++i)
        if (!checks[i].receiver && !checks[i].outer) return true;
    return false;
}

namespace {

// A null class shows as "*", which in a name guard means that the verifier knew no class for the
// entry.
std::string class_text(gc::Gc<ClassData> c) { return c ? c->name.to_qualified_name_no_mc() : "*"; }

// The qualified name; a part taken from the stack at run time shows as
// "(ns)" or "(name)".
std::string multiname_text(gc::Gc<MultinameData> m) {
    if (!m) return "?";
    const Multiname& mn = m->m;
    std::string s;
    if (!mn.has_lazy_component()) {
        s = mn.to_qualified_name().to_utf8();
    } else {
        // Stays empty when the set has several namespaces, so the name is then shown alone. With
        // the single namespace "a" and a run-time name the result is "a::(name)"; with two
        // namespaces it is "(name)".
        std::string ns;
        if (mn.has_lazy_ns())
            ns = "(ns)";
        else if (mn.namespace_set().len() == 1)
            ns = mn.namespace_set().at(0).is_any() ? "*" : mn.namespace_set().at(0).uri_wstr().to_utf8();
        std::string name = mn.has_lazy_name() ? "(name)" : mn.local_name().to_utf8();
        s = ns.empty() ? name : ns + "::" + name;
    }
    // The attribute mark goes before the namespace, as in "@a::(name)".
    return mn.is_attribute() ? "@" + s : s;
}

// A missing string prints as bare null, which the quotes keep apart from a string with that text.
std::string string_text(gc::Gc<common::AvmStringRepr> s) {
    return s ? debug_quoted(s->as_wstr().to_utf8()) : "null";
}

// A constant by its tag and payload: "undefined", "null", "true", "int 3",
// "number 2.5".
std::string constant_text(uint8_t tag, uint64_t payload) {
    switch (static_cast<Value::Kind>(tag)) {
        case Value::Kind::Undefined: return "undefined";
        case Value::Kind::Null: return "null";
        // Only the low byte counts for a boolean, so a payload of 0x100 prints "false".
        case Value::Kind::Bool: return (payload & 0xFF) != 0 ? "true" : "false";
        // The low 32 bits are read as signed: 0xFFFFFFFF prints "int -1".
        case Value::Kind::Integer: return "int " + std::to_string(static_cast<int32_t>(payload));
        case Value::Kind::Number: return "number " + number_form(std::bit_cast<double>(payload));
        default: return "?";
    }
}

// Indexed by the value of `Comparison`, so the order must follow that enum.
constexpr std::string_view COMPARISON_NAMES[] = {"lt", "le", "gt", "ge", "eq", "stricteq"};

std::string_view comparison_text(Comparison c) {
    // The comparison is cast from a raw byte of the op, so a value past the table is possible and
    // gives "?".
    auto i = static_cast<size_t>(c);
    return i < std::size(COMPARISON_NAMES) ? COMPARISON_NAMES[i] : "?";
}

}  // namespace

// Every operand goes through `add`, which puts one space before it, so an op without operands
// prints as its bare name. Flags appear only when set. The switch has no default: a new layout
// without a case would print its kind and silently omit its operands.
std::string disassemble(const Op& op) {
    std::string out(op_kind_name(op.kind()));
    auto add = [&](const std::string& s) {
        out += ' ';
        out += s;
    };
    auto flag = [&](bool set, const char* name) {
        if (set) add(name);
    };
    auto target = [&](uint64_t t) { add(fmt::format("-> {}", t)); };
    switch (op.layout()) {
        case OpLayout::NONE: break;
        case OpLayout::BOTH_INT: flag(op.both_int(), "both_int"); break;
        case OpLayout::NOT_NULL: flag(op.not_null(), "not_null"); break;
        case OpLayout::REG:
        case OpLayout::ARGS:
        case OpLayout::LINE:
        case OpLayout::U32: add(std::to_string(op.u32())); break;
        case OpLayout::I32: add(std::to_string(op.i32())); break;
        case OpLayout::F64: add(number_form(op.f64())); break;
        case OpLayout::CLASS:
        case OpLayout::CLASS_UNREAD: add(class_text(op.class_())); break;
        // A method without a return type prints nothing here, unlike the "*" that a null class
        // gives above.
        case OpLayout::RETURN_TYPE:
            if (op.class_()) add(class_text(op.class_()));
            break;
        case OpLayout::MN: add(multiname_text(op.multiname())); break;
        case OpLayout::ARGS_MN:
            add(std::to_string(op.args()));
            add(multiname_text(op.multiname()));
            break;
        case OpLayout::METHOD: add(fmt::format("method {}", op.method()->abc_method)); break;
        case OpLayout::ARGS_METHOD:
            add(std::to_string(op.args()));
            add(fmt::format("method {}", op.method()->abc_method));
            break;
        case OpLayout::STRING: add(string_text(op.string())); break;
        case OpLayout::NAMESPACE: {
            Namespace ns = op.ns();
            add(ns.is_any() ? std::string("*") : debug_quoted(ns.uri_wstr().to_utf8()));
            break;
        }
        case OpLayout::SCRIPT: add(fmt::format("script {}", op.script()->abc_script)); break;
        case OpLayout::TARGET: target(op.target()); break;
        case OpLayout::SCOPE:
        case OpLayout::SLOT:
        case OpLayout::EXCEPTION: add(std::to_string(op.word())); break;
        // The default comes first, then the cases in index order: a default of 9 with cases 3 and
        // 5 prints "-> 9 (3 5)", and no cases give "()".
        case OpLayout::SWITCH: {
            auto s = op.lookup_switch();
            target(s->default_target);
            std::string cases = "(";
            for (size_t i = 0; i < s->case_targets.size(); ++i)
                cases += fmt::format("{}{}", i ? " " : "", s->case_targets[i]);
            add(cases + ")");
            break;
        }
        case OpLayout::DEBUG:
            add(std::to_string(op.debug_type()));
            add(std::to_string(op.debug_register()));
            add(string_text(op.string()));
            break;
        case OpLayout::CALL_METHOD:
            add(std::to_string(op.args()));
            // The word may hold the address of the op's call site instead of the method table
            // index, so the index is not read from the word directly.
            add(fmt::format("disp {}", call_method_disp_id(op)));
            flag(op.push_result(), "push");
            break;
        case OpLayout::CALL_NATIVE:
            add(std::to_string(op.args()));
            add("native");
            flag(op.push_result(), "push");
            break;
        case OpLayout::ARGS_SLOT:
            add(std::to_string(op.args()));
            add(std::to_string(op.word()));
            break;
        case OpLayout::REG_SLOT:
        case OpLayout::SCOPE_SLOT:
        case OpLayout::REG_REG:
            // `reg` is simply the field n, which for SCOPE_SLOT holds the outer scope index.
            add(std::to_string(op.reg()));
            add(std::to_string(op.word()));
            break;
        case OpLayout::SCOPE_LOCAL:
            add(std::to_string(op.local_scope_index()));
            add(std::to_string(op.reg()));
            add(std::to_string(op.word()));
            break;
        case OpLayout::REG_INT:
            add(std::to_string(op.reg()));
            add(std::to_string(op.int_value()));
            break;
        case OpLayout::REG_STRING:
            add(std::to_string(op.reg()));
            add(string_text(op.string()));
            break;
        case OpLayout::REG_VALUE:
            add(std::to_string(op.reg()));
            add(constant_text(op.value_tag(), op.word()));
            break;
        case OpLayout::COMPARE:
            add(std::string(comparison_text(op.comparison())));
            flag(op.both_int(), "both_int");
            break;
        case OpLayout::CMP_BRANCH:
            add(std::string(comparison_text(op.comparison())));
            flag(op.both_int(), "both_int");
            add(op.jump_if_true() ? "if_true" : "if_false");
            target(op.target());
            break;
        case OpLayout::CMP_LOCAL_INT:
            add(std::string(comparison_text(op.comparison())));
            add(op.jump_if_true() ? "if_true" : "if_false");
            add(std::to_string(op.reg()));
            // Prints the integer of the source comparison, not the stored threshold. For `le` 5
            // the op keeps 6 and a flag, and `compare_value` takes the one off again; this also
            // holds for the greatest int, whose threshold wraps around.
            add(std::to_string(op.compare_value()));
            // The target is the high half of the word here, so `target()`, which reads the whole
            // word, would give a wrong index.
            target(op.joined_target());
            break;
        case OpLayout::CMP_LOCALS:
            add(std::string(comparison_text(op.comparison())));
            flag(op.both_int(), "both_int");
            add(op.jump_if_true() ? "if_true" : "if_false");
            add(std::to_string(op.reg()));
            add(std::to_string(op.right_register()));
            target(op.joined_target());
            break;
        case OpLayout::NAME_GUARD: {
            // "FindPropGuarded g script 0 unless this A": the name, the bound
            // answer, then each entry passed over with the class it was seen as.
            const NameGuardData& g = *op.name_guard();
            add(multiname_text(g.name));
            switch (g.target) {
                case NameGuardData::Target::Script:
                    add(fmt::format("script {}", g.script->abc_script));
                    break;
                case NameGuardData::Target::ScopeObject: add(fmt::format("scope {}", g.index)); break;
                case NameGuardData::Target::Receiver: add("this"); break;
                case NameGuardData::Target::OuterScope:
                    add(fmt::format("outer {}", g.index));
                    // The class after "if" is the one the answer's own entry was seen as. The
                    // verified chain length and `strict` are not printed.
                    if (g.target_checked)
                        add(fmt::format("if {}",
                                        class_text(g.target_assumed ? g.target_assumed->defining_class
                                                                    : gc::Gc<ClassData>())));
                    break;
            }
            if (g.check_count) add("unless");
            for (size_t i = 0; i < g.check_count; ++i) {
                const NameGuardData::Check& c = g.checks[i];
                // Written straight to the output so that the comma touches the previous entry, as
                // in "unless this A, scope 0 B".
                if (i) out += ',';
                add(c.receiver ? std::string("this")
                               : fmt::format("{} {}", c.outer ? "outer" : "scope", c.scope));
                add(class_text(c.assumed ? c.assumed->defining_class : gc::Gc<ClassData>()));
            }
            break;
        }
    }
    return out;
}

// The index on each line is the number that "->" targets refer to, so branches can be followed by
// eye. It is padded to four columns, and an index above 9999 widens its line.
std::string disassemble(const std::vector<Op>& ops) {
    std::string out;
    for (size_t i = 0; i < ops.size(); ++i) out += fmt::format("{:4}  {}\n", i, disassemble(ops[i]));
    return out;
}

}  // namespace vindle::avm2
