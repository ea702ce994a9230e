// Bytes as a movie's ABC over the stand-in library: every class is loaded (in
// dependency order, exporting each), every method and its signature; no code
// runs. Bad input must end in errors, never in a crash or a hang.
#include <cstddef>
#include <cstdint>

#include "core/avm2/object/error_object.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "swf/avm2/read.hpp"

namespace {

using namespace vindle;
using namespace vindle::avm2;

using Root = testing::TestRoot;
using Builder = testing::PlainErrorBuilder;

const std::string& library_text() {
    static const std::string text = testing::read_text(std::string(VINDLE_SOURCE_DIR) +
                                                       "/core/avm2/tests/fixtures/stand_in_library.abcasm");
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto abc = swf::avm2::read::Reader(std::span(data, size)).read();
    if (!abc) return 0;
    auto shared = std::make_shared<swf::avm2::AbcFile>(std::move(*abc));
    Builder builder;
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(mc); });
    arena.mutate([&](gc::Mutation& mc, Root& root) {
        Avm2& avm2 = *root.avm2;
        avm2.error_builder = &builder;
        avm2.root_api_version = ApiVersion::SWF_13;
        Activation lib(avm2, mc, avm2.playerglobals_domain);
        testing::install_object_and_class(lib);
        if (!testing::load_stand_in_library(lib, library_text())) fatal("the stand-in library does not load");
        auto domain = Domain::movie_domain(mc, avm2.stage_domain);
        Activation act(avm2, mc, domain);
        auto unit = TranslationUnit::from_abc(mc, shared, domain, std::nullopt, {});
        (void)testing::load_in_dependency_order(act, unit, true);
        for (uint32_t i = 0; i < shared->methods.size(); ++i) {
            auto m = unit->load_method(i, false, act);
            if (m) (void)Method::resolve_info(act, *m);
        }
        for (uint32_t i = 0; i < shared->classes.size(); ++i) {
            auto c = unit->load_class(i, act);
            if (c) (void)Class::validate_signatures(*c, act);
        }
    });
    return 0;
}
