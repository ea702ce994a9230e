// The movie library: character registration, exports, JPEG tables, one library
// per movie held only while the movie lives, and the release of unused render data.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/display_object/graphic.hpp"
#include "core/display_object/morph_shape.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/library.hpp"
#include "core/tests/display/test_util.hpp"

namespace vindle {
namespace {

// Exercises the per-movie library inside a garbage-collected arena whose root owns a Library and
// two lists of strong references. Each test fills the library inside a mutate call. The tests
// about lifetimes then collect between mutate calls, when the handles held by the first callback
// are gone, so that only what trace reports from the root survives. Objects pushed onto the kept
// lists are therefore the means of choosing what lives. Dead libraries are counted only after
// remove_dead_entries has run, so that call has to follow the collection and precede the checks.
struct LibRoot final : gc::Object {
    std::optional<Library> library;
    std::vector<DisplayObject> kept;
    std::vector<gc::Gc<gc::Object>> kept_objects;
    void trace(gc::Tracer& t) const override {
        // The root is allocated before its library is built, so the optional may still be empty
        // here.
        if (library) library->trace(t);
        for (const DisplayObject& o : kept) t.visit(o.gc());
        for (const auto& o : kept_objects) t.visit(o);
    }
};

// A stand-in for an AS3 class definition: the registry sees only its identity.
struct FakeClass final : gc::Object {
    // The object holds no references, so there is nothing to report. Whether it lives depends
    // entirely on who points to it.
    void trace(gc::Tracer&) const override {}
};

gc::Arena<LibRoot> make_arena() {
    return gc::Arena<LibRoot>([](gc::Mutation& mc) {
        auto root = mc.alloc<LibRoot>();
        // The library needs the mutation context to be built, which is why it is emplaced here and
        // not constructed with the root.
        root->library.emplace(mc);
        return root;
    });
}

common::SwfMovie fake_movie(gc::Mutation& mc) {
    // Every call makes a separate movie although the arguments are the same. The tests with two
    // movies rely on this, because they expect two libraries.
    return common::SwfMovie::make(mc, common::SwfMovieData::fake_with_compressed_len(10, std::nullopt, 0));
}

// Stands in for a renderer's shape so that the tessellation cache can be filled without a render
// backend.
class NullShapeHandle : public render::ShapeHandleImpl {
public:
    std::string debug_text() const override { return "null"; }
    bool is_missing_bitmaps() const override { return false; }
    bool needs_remaking() const override { return false; }
    bool is_fixed() const override { return true; }
};

// The return value of register_character tells whether the id was free. A refused registration
// leaves the first character in place and adds nothing to the count.
TEST(MovieLibrary, DuplicateIdsKeepTheFirstCharacter) {
    auto arena = make_arena();
    arena.mutate([&](gc::Mutation& mc, LibRoot& root) {
        auto lib = root.library->library_for_movie_mut(mc, fake_movie(mc));
        auto shape = test::rect_graphic(mc, 0, 0, 1, 1);
        auto clip = display_object::MovieClip::create(mc, lib->movie());
        EXPECT_TRUE(lib->register_character(mc, 5, Character::from_display_object(shape)));
        EXPECT_FALSE(lib->register_character(mc, 5, Character::from_display_object(clip)));
        EXPECT_EQ(lib->graphic(5), shape);
        // The typed getters answer empty when the id exists but holds another kind: id 5 is a
        // graphic, so asking for a clip, a morph shape or a sound finds nothing.
        EXPECT_FALSE(lib->movie_clip(5));
        EXPECT_FALSE(lib->morph_shape(5));
        EXPECT_FALSE(lib->character_by_id(6));
        EXPECT_TRUE(lib->register_character(mc, 6, Character::sound(SoundHandle{3, 1})));
        EXPECT_EQ(lib->sound(6), (SoundHandle{3, 1}));
        EXPECT_FALSE(lib->sound(5));
        EXPECT_EQ(lib->character_by_id(6)->kind(), Character::Kind::Sound);
        // Ids 5 and 6 make two; the refused clip is not counted.
        EXPECT_EQ(lib->num_characters(), 2u);
    });
}

TEST(MovieLibrary, ExportsIgnoreCaseAndKeepTheirFirstSpelling) {
    auto arena = make_arena();
    arena.mutate([&](gc::Mutation& mc, LibRoot& root) {
        auto lib = root.library->library_for_movie_mut(mc, fake_movie(mc));
        auto name = [&](const char* s) { return common::AvmString::new_utf8(mc, s); };
        // An export of an id not defined yet is dropped.
        lib->register_export(mc, 9, name("Early"));
        EXPECT_FALSE(lib->character_by_export_name(wstr::WStr(std::string_view("Early"))));
        lib->register_character(mc, 9, Character::from_display_object(test::rect_graphic(mc, 0, 0, 1, 1)));
        // Defining id 9 afterwards does not revive the name, so an export has to come after the
        // character it names.
        EXPECT_FALSE(lib->character_by_export_name(wstr::WStr(std::string_view("Early"))));

        lib->register_character(mc, 3, Character::from_display_object(test::rect_graphic(mc, 0, 0, 1, 1)));
        lib->register_character(mc, 4, Character::from_display_object(test::rect_graphic(mc, 0, 0, 1, 1)));
        lib->register_export(mc, 9, name("Other"));
        lib->register_export(mc, 3, name("Ball"));
        // This matches the existing "Ball" entry when case is ignored. The entry keeps its
        // spelling and its place, but its id changes from 3 to 4.
        lib->register_export(mc, 4, name("ball"));
        auto exports = lib->exports();
        // Three accepted exports give two entries, listed in the order in which their names first
        // appeared.
        ASSERT_EQ(exports.size(), 2u);
        EXPECT_EQ(exports[0].first.to_utf8(), "Other");
        EXPECT_EQ(exports[1].first.to_utf8(), "Ball");
        EXPECT_EQ(exports[1].second, 4);
        auto found = lib->character_by_export_name(wstr::WStr(std::string_view("BALL")));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->first, 4);
        EXPECT_EQ(found->second.kind(), Character::Kind::Graphic);

        // Imports compare exactly.
        lib->register_import(wstr::WStr(std::string_view("Gun")), 12);
        EXPECT_EQ(lib->import_id(wstr::WStr(std::string_view("Gun"))), 12);
        EXPECT_FALSE(lib->import_id(wstr::WStr(std::string_view("gun"))));
    });
}

TEST(MovieLibrary, JpegTablesAreSetOnceUnlessEmpty) {
    auto arena = make_arena();
    arena.mutate([&](gc::Mutation& mc, LibRoot& root) {
        auto lib = root.library->library_for_movie_mut(mc, fake_movie(mc));
        // Empty tables do not count as the one permitted setting, so the real tables can still be
        // stored afterwards.
        lib->set_jpeg_tables({});
        EXPECT_FALSE(lib->jpeg_tables());
        const uint8_t first[] = {0xFF, 0xD8, 0xFF, 0xD9};
        const uint8_t second[] = {1, 2};
        lib->set_jpeg_tables(first);
        lib->set_jpeg_tables(second);
        ASSERT_TRUE(lib->jpeg_tables());
        // Size 4 identifies the first array; the second, with 2 bytes, would show up here had it
        // replaced the first.
        EXPECT_EQ(lib->jpeg_tables()->size(), 4u);
    });
}

TEST(Library, OneLibraryPerMovieWhileTheMovieLives) {
    auto arena = make_arena();
    arena.mutate([&](gc::Mutation& mc, LibRoot& root) {
        common::SwfMovie kept = fake_movie(mc);
        common::SwfMovie dropped = fake_movie(mc);
        // The plain lookup never creates a library; only the _mut form does, and it returns the
        // same one when asked again.
        EXPECT_FALSE(root.library->library_for_movie(kept));
        auto lib = root.library->library_for_movie_mut(mc, kept);
        EXPECT_EQ(root.library->library_for_movie_mut(mc, kept), lib);
        EXPECT_EQ(root.library->library_for_movie(kept), lib);
        EXPECT_EQ(lib->movie(), kept);
        // Nothing reachable from the root refers to this movie once the callback ends, so its
        // library is the one expected to go.
        root.library->library_for_movie_mut(mc, dropped);
        EXPECT_EQ(root.library->num_libraries(), 2u);
        // A clip of the kept movie keeps the movie (and so its library) alive; the
        // library's own reference to its movie does not.
        root.kept.push_back(display_object::MovieClip::create(mc, kept));
        // The root gained a reference after it was allocated. The barrier tells the collector to
        // look at it again, since otherwise the new clip could be missed.
        mc.write_barrier(&root);
    });
    arena.collect_all();
    arena.mutate([&](gc::Mutation&, LibRoot& root) {
        root.library->remove_dead_entries();
        EXPECT_EQ(root.library->num_libraries(), 1u);
        // The local movie handles ended with the first callback, so the movie is reached again
        // through the clip that kept it alive.
        auto clip = root.kept[0].as<display_object::MovieClip>();
        EXPECT_TRUE(root.library->library_for_movie(clip->movie()));
    });
}

// A link is held weakly by its class: the registry does not keep the class alive, but while the
// class lives the link keeps the movie of its symbol alive.
TEST(Avm2ClassRegistry, ALinkLivesWithItsClassAndKeepsItsMovie) {
    auto arena = make_arena();
    arena.mutate([&](gc::Mutation& mc, LibRoot& root) {
        Avm2ClassRegistry& registry = root.library->avm2_class_registry;
        common::SwfMovie first = fake_movie(mc);
        common::SwfMovie second = fake_movie(mc);
        gc::Gc<gc::Object> kept = mc.alloc<FakeClass>();
        gc::Gc<gc::Object> dropped = mc.alloc<FakeClass>();
        EXPECT_FALSE(registry.class_symbol(kept));
        // A null class is a valid question and has no symbol.
        EXPECT_FALSE(registry.class_symbol(gc::Gc<gc::Object>()));
        // A later link of the same class replaces the earlier one.
        registry.set_class_symbol(mc, kept, second, 4);
        registry.set_class_symbol(mc, kept, first, 7);
        registry.set_class_symbol(mc, dropped, second, 9);
        ASSERT_TRUE(registry.class_symbol(kept));
        EXPECT_EQ(registry.class_symbol(kept)->movie(), first);
        EXPECT_EQ(registry.class_symbol(kept)->id(), 7);
        EXPECT_EQ(registry.class_symbol(dropped)->movie(), second);
        EXPECT_EQ(registry.class_symbol(dropped)->id(), 9);
        // Three calls leave two links, because the second one overwrote the link of the same
        // class.
        EXPECT_EQ(registry.size(), 2u);
        root.library->library_for_movie_mut(mc, first);
        root.library->library_for_movie_mut(mc, second);
        // Only this class is rooted; the other is left to the collector.
        root.kept_objects.push_back(kept);
        mc.write_barrier(&root);
    });
    // Only the kept class is reachable: its link survives and holds its
    // symbol's movie (and so that movie's library); the other link goes, and
    // with it the only path to the second movie.
    arena.collect_all();
    arena.mutate([&](gc::Mutation&, LibRoot& root) {
        root.library->remove_dead_entries();
        Avm2ClassRegistry& registry = root.library->avm2_class_registry;
        EXPECT_EQ(registry.size(), 1u);
        gc::Gc<MovieSymbol> symbol = registry.class_symbol(root.kept_objects[0]);
        ASSERT_TRUE(symbol);
        EXPECT_EQ(symbol->id(), 7);
        EXPECT_EQ(root.library->num_libraries(), 1u);
        EXPECT_TRUE(root.library->library_for_movie(symbol->movie()));
    });
    // Without its class the last link goes too.
    arena.mutate([&](gc::Mutation& mc, LibRoot& root) {
        // Dropping the last strong reference to the class should release the chain behind it: the
        // link, its symbol, the movie and the movie's library.
        root.kept_objects.clear();
        mc.write_barrier(&root);
    });
    arena.collect_all();
    arena.mutate([&](gc::Mutation&, LibRoot& root) {
        root.library->remove_dead_entries();
        EXPECT_EQ(root.library->avm2_class_registry.size(), 0u);
        EXPECT_EQ(root.library->num_libraries(), 0u);
    });
}

// Each release call ends a period: data used since the previous call stays and the rest is
// dropped. Surviving one call does not protect an entry from the next unless it is used again.
TEST(Library, UnusedRenderDataIsReleasedAfterAPeriodWithoutUse) {
    auto arena = make_arena();
    arena.mutate([&](gc::Mutation& mc, LibRoot& root) {
        auto lib = root.library->library_for_movie_mut(mc, fake_movie(mc));
        auto shape = test::rect_graphic(mc, 0, 0, 1, 1);
        auto morph = display_object::MorphShape::from_shared(
            mc, std::make_shared<MorphShapeShared>(2, swf::DefineMorphShape{}));
        lib->register_character(mc, 1, Character::from_display_object(shape));
        lib->register_character(mc, 2, Character::from_display_object(morph));
        TessellationCache& cache = shape->shared()->tessellations;
        // The cache holds four entries, so the fifth insertion pushes out scale 1 and leaves 2, 4,
        // 8 and 16 in that order.
        for (float scale : {1.0f, 2.0f, 4.0f, 8.0f, 16.0f})
            cache.insert(scale, render::ShapeHandle::make<NullShapeHandle>());
        ASSERT_EQ(cache.size(), 4u);  // the oldest went
        EXPECT_FLOAT_EQ(cache.entries()[0].scale, 2.0f);
        // Builds and caches one morph frame, which counts as a use in the first period.
        morph->shared()->get_frame(10);

        root.library->release_unused_render_data();  // everything was used in this period
        EXPECT_EQ(cache.size(), 4u);
        EXPECT_EQ(morph->shared()->cached_frames(), 1u);

        cache.entries()[1].used = true;  // drawn at scale 4 during the next period
        // Moves the used entry to the young end, giving 2, 8, 16, 4. The release then drops the
        // three unmarked ones, which leaves scale 4 at index 0.
        cache.move_to_end(1);
        root.library->release_unused_render_data();
        ASSERT_EQ(cache.size(), 1u);
        EXPECT_FLOAT_EQ(cache.entries()[0].scale, 4.0f);
        // The morph frame was not requested again after the first release, so it is gone as well.
        EXPECT_EQ(morph->shared()->cached_frames(), 0u);
        // A shape without tag bytes keeps its parsed form.
        EXPECT_TRUE(shape->shared()->shape.is_parsed());
    });
}

}  // namespace
}  // namespace vindle
