#pragma once
// The assembled stand-in class library (fixtures/stand_in_library.abcasm):
// empty declarations of the built-in classes the Haxe fixtures extend, loaded
// into the library's domain over the runtime-made Object and Class.

#include <fstream>
#include <iterator>
#include <string>

#include "core/avm2/tests/avm2_test_util.hpp"
#include "swf/avm2/read.hpp"
#include "tests/tools/abcasm/abcasm.hpp"

namespace vindle::avm2::testing {

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads every class of `unit` whose superclass and interfaces its domain can
// already find, over and over until none is left that can load; exports each.
// Gives the classes by index (null for those that never loaded) or the first
// load error.
inline Result<std::vector<gc::Gc<ClassData>>> load_in_dependency_order(Activation& act, gc::Gc<TranslationUnit> unit) {
    const auto& abc = unit->abc();
    std::vector<gc::Gc<ClassData>> out(abc.classes.size());
    auto ready = [&](uint32_t i) -> bool {
        const auto& in = abc.instances[i];
        std::vector<uint32_t> names;
        if (in.super_name.value) names.push_back(in.super_name.value);
        for (auto n : in.interfaces) names.push_back(n.value);
        for (uint32_t n : names) {
            auto mn = unit->pool_maybe_uninitialized_multiname(n, act);
            if (!mn) return true;  // loading reports it
            auto c = Domain::get_class(act, act.domain(), (*mn)->m);
            if (!c || !*c) return false;
        }
        return true;
    };
    bool progress = true;
    while (progress) {
        progress = false;
        for (uint32_t i = 0; i < out.size(); ++i) {
            if (out[i] || !ready(i)) continue;
            auto c = VINDLE_TRY(unit->load_class(i, act));
            Domain::export_class(act.gc(), act.domain(), c->name.local_name(), c->name.ns(), c);
            out[i] = c;
            progress = true;
        }
    }
    return out;
}

inline void load_stand_in_library(Activation& act) {
    Avm2& avm2 = act.avm2();
    auto abc = abcasm::assemble(read_text(std::string(VINDLE_SOURCE_DIR) + "/core/avm2/tests/fixtures/stand_in_library.abcasm"));
    if (!abc) {
        ADD_FAILURE() << abc.error();
        return;
    }
    avm2.native_instance_allocator_table.assign(abc->classes.size(), nullptr);
    avm2.native_call_handler_table.assign(abc->classes.size(), nullptr);
    avm2.native_custom_constructor_table.assign(abc->classes.size(), nullptr);
    Activation lib(avm2, act.gc(), avm2.playerglobals_domain);
    auto unit = TranslationUnit::from_abc(act.gc(), std::make_shared<swf::avm2::AbcFile>(std::move(*abc)),
                                          avm2.playerglobals_domain, std::nullopt, {});
    auto classes = load_in_dependency_order(lib, unit);
    if (!classes) {
        ADD_FAILURE() << classes.error().to_string(lib);
        return;
    }
    gc::Gc<ClassData> generic, any;
    for (const auto& c : *classes) {
        std::string n = c->name.local_name().to_utf8();
        if (n == "Vector") generic = c;
        if (n == "Vector$object") any = c;
    }
    generic->attributes |= ClassAttributes::GENERIC;
    generic->specializations.emplace_back(gc::Gc<ClassData>(), any);
    avm2.generic_vector_class = generic;
}

}  // namespace vindle::avm2::testing
