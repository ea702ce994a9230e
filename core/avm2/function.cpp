/*
 * Builds the readable name of a method and, from those names, the text of a call stack. A method
 * bound to a class is named through that class, and one without a class by its ABC record or its
 * index. Text is only ever appended to the caller's wide string, so the pieces need no joining.
 * The stack writer relies on each frame's method already being bound and stops fatally otherwise.
 */
#include "core/avm2/function.hpp"

#include "core/avm2/call_stack.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/script.hpp"

namespace vindle::avm2 {

namespace {

// A name's units; an unpaired surrogate becomes U+FFFD, as in the name's
// UTF-8 form.
void push_name(wstr::WString& out, wstr::WStr name) {
    // Only wide names can hold surrogates, since narrow units end at 0xFF. One unpaired surrogate
    // sends the whole name through UTF-8, not just that unit.
    if (name.is_wide())
        for (size_t i = 0; i < name.len(); ++i)
            if (const uint16_t u = name.unit(i); u >= 0xD800 && u <= 0xDFFF) {
                out.push_utf8(name.to_utf8());
                return;
            }
    out.push_str(name);
}

void push_ascii(wstr::WString& out, std::string_view text) { out.push_str(wstr::WStr(text)); }

void append_qname(wstr::WString& out, const QName& name) {
    // A package-kind namespace shows its URI.
    if (name.ns().is_namespace() && !name.ns().uri_wstr().is_empty()) {
        push_name(out, name.ns().uri_wstr());
        push_ascii(out, "::");
    }
    push_name(out, name.local_name().as_wstr());
}

// The name of the method's ABC record, when it has a usable one.
std::optional<wstr::WString> abc_name(const MethodData& m) {
    const auto& abc = m.unit->abc();
    if (m.abc_method >= abc.methods.size()) return std::nullopt;
    uint32_t idx = abc.methods[m.abc_method].name.value;
    // String indices count from one, with 0 meaning no name: in a pool of 5 strings, 5 reads
    // strings[4] and 6 is refused.
    if (idx == 0 || idx > abc.constant_pool.strings.size()) return std::nullopt;
    const std::string& bytes = abc.constant_pool.strings[idx - 1];
    return wstr::WString::from_utf8_bytes(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace

void display_function(wstr::WString& out, const MethodData& m) {
    if (!m.bound) fatal("Association should be initialized");
    if (m.bound_class) {
        const ClassData& c = *m.bound_class;
        append_qname(out, c.name);
        // An instance initializer shows the class name alone, as in "Main()".
        if (c.initializer.data().get() != &m) {
            bool found = false;
            for (const Trait& t : c.traits_checked()) {
                // Matched by the method's identity, not its name, because a getter and a setter
                // can share one name.
                if (!t.is_method_like() || t.method().data().get() != &m) continue;
                push_ascii(out, "/");
                if (t.kind() == TraitKind::Getter) push_ascii(out, "get ");
                if (t.kind() == TraitKind::Setter) push_ascii(out, "set ");
                append_qname(out, t.name());
                found = true;
                break;
            }
            // No trait holds this method, so the name in its ABC record stands in; without one,
            // only the class name is shown.
            if (!found) {
                auto n = abc_name(m);
                if (n && !n->is_empty()) {
                    push_ascii(out, "/");
                    push_name(out, n->as_wstr());
                }
            }
        } else if (c.is_c_class()) {
            push_ascii(out, "cinit");
        }
    } else if (m.is_function && m.abc_method < m.unit->abc().methods.size() &&
               m.unit->abc().methods[m.abc_method].name.value != 0) {
        // A nonzero name index that leads to no text gives "<anonymous>", while index 0 falls to
        // the MethodInfo form below.
        auto n = abc_name(m);
        push_ascii(out, "Function/");
        if (n && !n->is_empty())
            push_name(out, n->as_wstr());
        else
            push_ascii(out, "<anonymous>");
    } else {
        push_ascii(out, "MethodInfo-" + std::to_string(m.abc_method));
    }
    push_ascii(out, "()");
}

void display_function(std::string& out, const MethodData& m) {
    wstr::WString text;
    display_function(text, m);
    out += text.to_utf8();
}

std::string display_function(const MethodData& m) {
    std::string s;
    display_function(s, m);
    return s;
}

void write_call_stack(wstr::WString& out, const CallStack& stack) {
    const auto& frames = stack.frames();
    // The newest frame is at the back, so walking in reverse puts the innermost call first.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        push_ascii(out, "\n\tat ");
        const MethodData& m = *it->method;
        // Checked before bound_class is read, as the global$init branch never reaches
        // display_function's own check.
        if (!m.bound) fatal("Association should be initialized");
        // A script initializer: the initializer of its global object's class.
        if (m.bound_class && m.bound_class->builtin_type == BuiltinType::ScriptGlobal &&
            m.bound_class->initializer.data().get() == &m) {
            push_ascii(out, "global$init()");
        } else {
            display_function(out, m);
        }
    }
}

}  // namespace vindle::avm2
