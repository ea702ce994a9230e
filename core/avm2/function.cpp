#include "core/avm2/function.hpp"

#include "core/avm2/class.hpp"
#include "core/avm2/script.hpp"

namespace vindle::avm2 {

namespace {

void append_qname(std::string& out, const QName& name) {
    // A package-kind namespace shows its URI.
    if (name.ns().is_namespace() && !name.ns().uri_wstr().is_empty()) {
        out += name.ns().uri_wstr().to_utf8();
        out += "::";
    }
    out += name.local_name().to_utf8();
}

// The name of the method's ABC record, when it has a usable one.
std::optional<std::string> abc_name(const MethodData& m) {
    const auto& abc = m.unit->abc();
    if (m.abc_method >= abc.methods.size()) return std::nullopt;
    uint32_t idx = abc.methods[m.abc_method].name.value;
    if (idx == 0 || idx > abc.constant_pool.strings.size()) return std::nullopt;
    const std::string& bytes = abc.constant_pool.strings[idx - 1];
    return wstr::WString::from_utf8_bytes(
               std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        .to_utf8();
}

}  // namespace

void display_function(std::string& out, const MethodData& m) {
    if (!m.bound) fatal("Association should be initialized");
    if (m.bound_class) {
        const ClassData& c = *m.bound_class;
        append_qname(out, c.name);
        if (c.initializer.data().get() != &m) {
            bool found = false;
            for (const Trait& t : c.traits_checked()) {
                if (!t.is_method_like() || t.method().data().get() != &m) continue;
                out += "/";
                if (t.kind() == TraitKind::Getter) out += "get ";
                if (t.kind() == TraitKind::Setter) out += "set ";
                append_qname(out, t.name());
                found = true;
                break;
            }
            if (!found) {
                auto n = abc_name(m);
                if (n && !n->empty()) out += "/" + *n;
            }
        } else if (c.is_c_class()) {
            out += "cinit";
        }
    } else if (m.is_function && m.abc_method < m.unit->abc().methods.size() &&
               m.unit->abc().methods[m.abc_method].name.value != 0) {
        auto n = abc_name(m);
        out += "Function/";
        out += n && !n->empty() ? *n : "<anonymous>";
    } else {
        out += "MethodInfo-" + std::to_string(m.abc_method);
    }
    out += "()";
}

std::string display_function(const MethodData& m) {
    std::string s;
    display_function(s, m);
    return s;
}

}  // namespace vindle::avm2
