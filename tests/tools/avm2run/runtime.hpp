#pragma once
// The test runtime of the AVM2 interpreter: an arena holding the player's AVM2
// root, bootstrapped as start-up does it (Object and Class, their class
// objects and prototypes, the primitive classes, then an assembled core
// library with Array, the error classes and the global function trace bound
// by a native table of its own). Programs are ABC files loaded with do_abc
// into a movie domain; their trace lines are collected.

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "gc/gc.hpp"

namespace vindle::avm2run {

struct RuntimeRoot final : gc::Object {
    explicit RuntimeRoot(gc::Mutation& mc) : interner(mc), avm2(std::make_unique<avm2::Avm2>(mc, interner)) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm2->trace(t);
    }
    common::AvmStringInterner interner;
    std::unique_ptr<avm2::Avm2> avm2;
};

class Runtime {
public:
    // Bootstraps the runtime; `error` is set when the core library does not load.
    // (`options` for the arena: a test can take cells in line as a release
    // build does, where the checks of a debug build take none.)
    explicit Runtime(gc::ArenaOptions options = {});
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    bool ok() const { return error_.empty(); }
    const std::string& bootstrap_error() const { return error_; }

    // Runs `f(activation)` in a mutation scope, in a fresh movie domain under
    // the stage domain.
    template <class F>
    decltype(auto) run(F&& f) {
        return arena_.mutate([&](gc::Mutation& mc, RuntimeRoot& root) -> decltype(auto) {
            avm2::Activation act(*root.avm2, mc, movie_domain(mc, *root.avm2));
            return f(act);
        });
    }

    // Assembles `text` (vindle-abcasm), loads it with do_abc and asks for the
    // entry script's global object, which runs its initializer. An uncaught
    // error gives its text form.
    std::expected<void, std::string> run_program(std::string_view text);
    // Inside `run`: assembles and loads `text` and runs its entry script;
    // gives the entry script's global object, or the error's text form.
    static std::expected<avm2::Object, std::string> load_program(avm2::Activation& activation,
                                                                 std::string_view text);
    // The same for ABC bytes.
    std::expected<void, std::string> run_abc(std::span<const uint8_t> bytes);

    // A full collection, between mutation scopes: what `run` stashed stays.
    void collect_all() { arena_.collect_all(); }

    // Whether trace lines are collected into `trace_lines` (they are while
    // `run_program` and `run_abc` run).
    void collect_trace(bool on);
    // Every line `trace` printed, in order.
    std::vector<std::string> trace_lines;
    // When set, `run_program` and `run_abc` end by listing the final ops of
    // every method of the program that ran (and so was verified), into
    // `op_listings`: "method 3\n" and its ops.
    bool keep_op_listings = false;
    // Sets `Avm2::optimizer_enabled` (on at start).
    void set_optimizer(bool on) {
        run([&](avm2::Activation& act) { act.avm2().optimizer_enabled = on; });
    }
    std::vector<std::string> op_listings;

private:
    void list_ops(avm2::Activation& act, avm2::TranslationUnit& unit);
    static gc::Gc<avm2::DomainData> movie_domain(gc::Mutation& mc, avm2::Avm2& avm2);
    std::string bootstrap(avm2::Activation& act);

    gc::Arena<RuntimeRoot> arena_;
    std::unique_ptr<avm2::ErrorClassBuilder> builder_;
    std::string error_;
};

}  // namespace vindle::avm2run
