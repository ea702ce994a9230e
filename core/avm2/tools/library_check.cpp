// vindle-library-check STAMP: loads the class library the build embedded, as
// the player's start-up does, and verifies every method body of it. Prints
// each refused body and fails, or writes STAMP. A library that does not load
// ends the program through the start-up's own fatal texts.

#include <cstdio>
#include <fstream>
#include <memory>

#include "core/avm2/avm2.hpp"
#include "core/avm2/library_check.hpp"
#include "core/avm2/object/error_object.hpp"
#include "gc/gc.hpp"

namespace {

using namespace vindle;

struct CheckRoot final : gc::Object {
    explicit CheckRoot(gc::Mutation& mc) : interner(mc), avm2(std::make_unique<avm2::Avm2>(mc, interner)) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm2->trace(t);
    }
    common::AvmStringInterner interner;
    std::unique_ptr<avm2::Avm2> avm2;
};

// Errors of the check only need their class, id and message.
struct PlainErrors final : avm2::ErrorClassBuilder {
    avm2::Object build(avm2::Activation& activation, avm2::ErrorClass cls, common::AvmString message,
                       uint32_t id) override {
        return avm2::Object(activation.gc().alloc<avm2::ErrorObjectData>(cls, message, id));
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vindle-library-check STAMP\n");
        return 2;
    }
    PlainErrors errors;
    gc::Arena<CheckRoot> arena([](gc::Mutation& mc) { return mc.alloc<CheckRoot>(mc); });
    size_t refused = arena.mutate([&](gc::Mutation& mc, CheckRoot& root) {
        root.avm2->error_builder = &errors;
        avm2::Activation act(*root.avm2, mc, root.avm2->playerglobals_domain);
        avm2::Avm2::load_player_globals(act);
        auto problems = avm2::verify_library_bodies(act);
        for (const auto& p : problems) std::fprintf(stderr, "class library: %s\n", p.c_str());
        return problems.size();
    });
    if (refused) {
        std::fprintf(stderr, "class library: %zu method bodies fail verification\n", refused);
        return 1;
    }
    std::ofstream(argv[1]) << "ok\n";
    return 0;
}
