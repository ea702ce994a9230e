/*
 * Verifies the method bodies of the library's translation unit and returns the failures as text,
 * one line for each failing method. A first pass loads the classes and records the frame, a scope
 * depth and a static-init flag, that each owned method runs in. A second pass loads, resolves and
 * verifies each body against its recorded frame, or against a permissive one if none was recorded.
 * The first pass must be complete before the second starts, as an unrecorded method is taken for a
 * plain function.
 */
#include "core/avm2/library_check.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "base/fatal.hpp"
#include "core/avm2/method.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/verify.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2 {

namespace {

// The scope depth a function made by `newfunction` is given is its maker's at
// that point, which only running the maker shows: such bodies are checked
// with room for any outer scope.
constexpr uint32_t ANY_OUTER_SCOPE_DEPTH = 255;

// Frames keyed by the method's index in the ABC file; a later note for the same method replaces
// the earlier one.
struct Shapes {
    const TranslationUnit* unit;
    std::unordered_map<uint32_t, FrameShape> by_method;

    void note(const Method& m, uint32_t depth, bool static_init) {
        // Vtables also hold inherited methods, and an index means something only within its own
        // unit.
        if (!m || m->unit.get() != unit) return;
        by_method.insert_or_assign(m->abc_method, FrameShape{depth, static_init});
    }
    void note_vtable(const VTableData* vt) {
        if (!vt) return;
        auto each = [&](const MethodArray& methods) {
            for (const auto& b : methods)
                if (b.scope) note(b.method, static_cast<uint32_t>(b.scope->len()), false);
        };
        if (vt->base_methods) each(*vt->base_methods);
        each(vt->own_methods);
    }
};

}  // namespace

std::vector<std::string> verify_library_bodies(Activation& activation) {
    Avm2& avm2 = activation.avm2();
    gc::Gc<ClassData> object = avm2.class_defs().object;
    if (!object->initializer || !object->initializer->unit) fatal("The library's Object class has no unit");
    TranslationUnit& unit = *object->initializer->unit;
    const auto& abc = unit.abc();

    // The frames the library's own code gives its methods.
    Shapes shapes{&unit, {}};
    for (uint32_t i = 0; i < abc.classes.size(); ++i) {
        auto cls = unit.load_class(i, activation);
        if (!cls) continue;
        for (const auto& o : (*cls)->class_objects) {
            auto co = ClassObject::from_object(o);
            if (!co) continue;
            shapes.note_vtable((*co)->instance_vtable().get());
            shapes.note_vtable(co->as_object().vtable().get());
            shapes.note((*cls)->initializer, static_cast<uint32_t>((*co)->instance_scope().len()), false);
            // The static initializer runs in the class scope, whose depth can differ from the
            // instance scope's.
            if (auto c = (*cls)->c_class())
                shapes.note(c->initializer, static_cast<uint32_t>((*co)->class_scope().len()), true);
        }
    }
    // Script initializers start with no outer scope, hence depth 0.
    for (const auto& s : abc.scripts)
        shapes.by_method.insert_or_assign(s.init_method.value, FrameShape{0, true});

    std::vector<std::string> problems;
    for (uint32_t i = 0; i < abc.methods.size(); ++i) {
        if (!abc.methods[i].body) continue;
        auto name = [&] {
            uint32_t n = abc.methods[i].name.value;
            const auto& strings = abc.constant_pool.strings;
            // Name indices count from 1 and 0 means unnamed, so index 1 reads `strings[0]`.
            return n != 0 && n - 1 < strings.size() ? strings[n - 1] : std::string();
        };
        auto report = [&](const Error& e) {
            problems.push_back(fmt::format("method {} ({}): {}", i, name(), e.to_string(activation)));
        };
        auto shape = shapes.by_method.find(i);
        // A body no class or script owns is a function's.
        auto method = unit.load_method(i, shape == shapes.by_method.end(), activation);
        // A method that fails to load or resolve can't be verified, so it is reported once and the
        // loop moves on.
        if (!method) {
            report(method.error());
            continue;
        }
        if (auto r = Method::resolve_info(activation, *method); !r) {
            report(r.error());
            continue;
        }
        FrameShape frame =
            shape != shapes.by_method.end() ? shape->second : FrameShape{ANY_OUTER_SCOPE_DEPTH, false};
        if (auto r = verify_method(activation, *method, frame); !r) report(r.error());
    }
    return problems;
}

}  // namespace vindle::avm2
