// LoaderInfo objects through the class library: the origin test behind
// parentAllowsChild and childAllowsParent (scheme, host and port of the
// content against the movie of its Loader), and the sweep of the runtime's
// weak LoaderInfo list (never below 64 entries, then only once it doubled).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/globals/error_builder.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/loader_info_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/display_object/loader_display.hpp"

namespace vindle::avm2 {
namespace {

// Arena root of these tests. Its trace has to reach the interner, the Avm2 and kept, since
// whatever it does not reach can be freed by collect_all; the sweep test relies on this to make
// some infos die and others live.
struct InfoRoot final : gc::Object {
    explicit InfoRoot(gc::Mutation& mc) : interner(mc), avm2(std::make_unique<Avm2>(mc, interner)) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm2->trace(t);
        for (const avm2::Object& o : kept) o.trace(t);
    }
    // Declared before avm2 because members are built in declaration order and Avm2's constructor
    // is handed this interner; it is also destroyed after it.
    common::AvmStringInterner interner;
    std::unique_ptr<Avm2> avm2;
    // Strong references to the infos that must outlive a collection. The runtime's own list is
    // weak and does not keep them.
    std::vector<avm2::Object> kept;
};

class LoaderInfoTest : public ::testing::Test {
protected:
    LoaderInfoTest() : arena_([](gc::Mutation& mc) { return mc.alloc<InfoRoot>(mc); }) {}

    // Runs f within one arena mutation, with a new activation for each call. The Avm2 lives in the
    // root, so its LoaderInfo list carries over from one run to the next.
    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, InfoRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // The class library is loaded on the first run only. class_class is set from then on,
            // and later runs in the same test skip this block.
            if (!root.avm2->class_class) {
                Avm2::load_player_globals(act);
                root.avm2->error_builder = &globals::library_error_builder();
            }
            f(act, root);
        });
    }
    // Called between two runs, when no mutation is open, so infos that only the locals of a
    // finished run referred to are dead by then.
    void collect_all() { arena_.collect_all(); }

    static common::SwfMovie movie_at(gc::Mutation& mc, std::string url) {
        return common::SwfMovie::make(mc, common::SwfMovieData::error_movie(std::move(url)));
    }

    // A loaded LoaderInfo of content from `child_url`, owned by a Loader whose
    // display object belongs to a movie from `parent_url`.
    static Object loaded_info(Activation& act, const std::string& parent_url, const std::string& child_url) {
        // The two URLs reach the info by different routes: the child's as its own movie, the
        // parent's through the movie of the Loader's display object.
        gc::Mutation& mc = act.gc();
        auto display = display_object::LoaderDisplay::create(mc, movie_at(mc, parent_url));
        Object loader =
            StageObject::for_display_object(mc, gc::Gc<gc::Object>(display), act.avm2().classes().loader);
        Object info = LoaderInfoObject::not_yet_loaded(act, movie_at(mc, child_url), nullptr, loader, false);
        // Without this step the origin getters throw error 2099, as the pending info further down
        // shows.
        info.as<LoaderInfoObjectData>()->set_loaded(mc, nullptr);
        return info;
    }

    // Reads a public property by the normal lookup. A failed read is recorded and gives undefined,
    // which equals neither boolean, so the remaining cases still run.
    static Value read(Activation& act, Object object, std::string_view name) {
        auto got = get_property(act, Value::object(object),
                                Multiname::new_qname(act.avm2().namespaces.public_all(),
                                                     common::AvmString::new_utf8(act.gc(), name)));
        EXPECT_TRUE(got) << name << ": " << got.error().to_string(act);
        return got ? *got : Value::undefined();
    }

    gc::Arena<InfoRoot> arena_;
};

TEST_F(LoaderInfoTest, ParentAndChildAllowEachOtherOnlyFromTheSameOrigin) {
    struct Case {
        const char* parent;
        const char* child;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com/main.swf", "https://example.com/games/child.swf", true},
        {"http://example.com/main.swf", "http://example.com:80/child.swf", true},
        // An http child of an https parent is not trusted, nor the other way round.
        {"https://example.com/main.swf", "http://example.com/child.swf", false},
        {"http://example.com/main.swf", "https://example.com/child.swf", false},
        {"http://example.com/main.swf", "http://example.com:8080/child.swf", false},
        {"http://example.com/main.swf", "http://other.example.com/child.swf", false},
        {"http://127.0.0.1/main.swf", "http://127.0.0.1/child.swf", true},
        {"http://localhost/main.swf", "http://127.0.0.1/child.swf", false},
        {"file:///movies/main.swf", "file:///elsewhere/child.swf", true},
        {"file:///movies/main.swf", "http://example.com/child.swf", false},
        {"http://example.com/main.swf", "not a url", false},
    };
    run([&](Activation& act, InfoRoot&) {
        for (const Case& c : cases) {
            Object info = loaded_info(act, c.parent, c.child);
            // The origin test is symmetric, so one expected value serves both getters.
            for (std::string_view getter : {"parentAllowsChild", "childAllowsParent"}) {
                const Value v = read(act, info, getter);
                EXPECT_EQ(v, Value::boolean(c.allowed))
                    << getter << " of " << c.child << " under " << c.parent;
            }
        }
    });
}

TEST_F(LoaderInfoTest, TheRootMoviesLoaderInfoTrustsItselfAndNotLoadedContentThrows2099) {
    run([&](Activation& act, InfoRoot&) {
        gc::Mutation& mc = act.gc();
        // The empty Object() means there is no Loader, hence no parent movie to compare with; the
        // answer is still true once the info is loaded.
        Object root_info = LoaderInfoObject::not_yet_loaded(act, movie_at(mc, "http://a.example/x.swf"),
                                                            nullptr, Object(), false);
        root_info.as<LoaderInfoObjectData>()->set_loaded(mc, nullptr);
        EXPECT_EQ(read(act, root_info, "parentAllowsChild"), Value::boolean(true));

        // Built like root_info but never marked as loaded, which alone makes the getters of the
        // first list throw.
        Object pending = LoaderInfoObject::not_yet_loaded(act, movie_at(mc, "http://a.example/x.swf"),
                                                          nullptr, Object(), false);
        for (std::string_view getter : {"swfVersion", "frameRate", "width", "height", "actionScriptVersion",
                                        "sameDomain", "parentAllowsChild", "childAllowsParent"}) {
            auto got = get_property(act, Value::object(pending),
                                    Multiname::new_qname(act.avm2().namespaces.public_all(),
                                                         common::AvmString::new_utf8(mc, getter)));
            // This must stop the test, because the next line takes the error out of got and a
            // successful result has none.
            ASSERT_FALSE(got) << getter;
            EXPECT_NE(got.error().to_string(act).find("Error #2099"), std::string::npos) << getter;
        }
        // These five have to answer even before anything is loaded.
        for (std::string_view getter : {"bytesTotal", "bytesLoaded", "url", "loaderURL", "parameters"})
            EXPECT_TRUE(get_property(act, Value::object(pending),
                                     Multiname::new_qname(act.avm2().namespaces.public_all(),
                                                          common::AvmString::new_utf8(mc, getter))))
                << getter;
    });
}

TEST_F(LoaderInfoTest, TheWeakListIsSweptFromSixtyFourEntriesAndThenOnlyOnceItDoubled) {
    // With keep false the new info is reachable through the weak list alone, so the next
    // collect_all kills it while its entry stays until a sweep.
    auto make = [](Activation& act, InfoRoot& root, int n, bool keep) {
        for (int i = 0; i < n; ++i) {
            Object info = LoaderInfoObject::not_yet_loaded(act, common::SwfMovie(), nullptr, Object(), false);
            if (keep) root.kept.push_back(info);
        }
    };
    run([&](Activation& act, InfoRoot& root) {
        make(act, root, 40, true);
        make(act, root, 23, false);
        // 40 kept and 23 unkept make 63, one short of the size at which a sweep may happen.
        EXPECT_EQ(root.avm2->loader_info_list.size(), 63u);
    });
    collect_all();
    run([&](Activation& act, InfoRoot& root) {
        // 63 entries: no sweep, though 23 are dead.
        make(act, root, 1, false);
        EXPECT_EQ(root.avm2->loader_info_list.size(), 64u);
        // 64: the dead go first; 41 stay, then the new one.
        make(act, root, 1, false);
        // The 41 that stay are the 40 kept and the info made just above, which is unkept but not
        // yet collected. The new one makes 42; without the sweep it would be 65.
        EXPECT_EQ(root.avm2->loader_info_list.size(), 42u);
    });
    collect_all();
    run([&](Activation& act, InfoRoot& root) {
        // Not swept again before it holds 2 x 41 entries, though two are dead.
        make(act, root, 40, true);
        EXPECT_EQ(root.avm2->loader_info_list.size(), 82u);
        make(act, root, 1, true);
        // The list held 82 when this one was added, so the two dead went first: 80 kept plus the
        // new one make 81 instead of 83.
        EXPECT_EQ(root.avm2->loader_info_list.size(), 81u);
    });
}

}  // namespace
}  // namespace vindle::avm2
