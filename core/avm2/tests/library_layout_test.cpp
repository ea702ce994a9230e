// The class library's generated layout against the one the runtime builds when
// it loads the library: every slot and dispatch id the compiler gave a trait
// (and wrote into layout.gen.h) is the id the loaded vtable gives that name.
// The sources are compiled again here and must give the embedded bytes, so
// the layout compared is the one the build generated.

#include <gtest/gtest.h>

#if __has_include("core/avm2/globals/layout.gen.h")
#include "core/avm2/globals/layout.gen.h"
// Compiles the library's .as sources once more, checks that the bytes equal the embedded image,
// then loads the library and looks up each compiled trait by name in the vtable of its class.
// compiled_entry and vtable_entries turn the two sides into the same short texts, so the
// comparison is a search for one string in a list. The byte check has to come first: only with
// equal bytes does class index i mean the same class in the compiled file and in the loaded unit.
#define VINDLE_LIBRARY_LAYOUT_BUILT 1
#else
// With no generated header everything below is left out, so the file still compiles but holds no
// test.
#define VINDLE_LIBRARY_LAYOUT_BUILT 0
#endif

#if VINDLE_LIBRARY_LAYOUT_BUILT

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "as3c/library.hpp"
#include "as3c/output.hpp"
#include "as3c/parser.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/library.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/avm2/vtable.hpp"

namespace vindle::avm2 {
namespace {

namespace sa = swf::avm2;

// Checked at compile time. The last line fixes the two ways of counting slots: a SlotId counts
// from 1 and index() from 0, so id 3 is index 2.
static_assert(layout::object::class_index == 0);
static_assert(layout::class_::class_index == 1);
static_assert(layout::SlotId{3}.index() == 2);

// The library as the build compiled it, from the sources in the tree.
std::expected<as3c::Library, std::string> compile_library_sources() {
    std::filesystem::path root = std::filesystem::path(VINDLE_SOURCE_DIR) / "core/avm2/globals";
    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".as") paths.push_back(e.path().string());
    // Directory iteration has no set order, yet the index given to parse and the order of the
    // files given to assemble both come from this list. Sorting makes them the same on every run,
    // which the byte comparison needs.
    std::sort(paths.begin(), paths.end());
    std::vector<as3c::ast::File> files;
    for (size_t i = 0; i < paths.size(); ++i) {
        // Binary mode keeps line endings as they are on disk, so the parser sees the same bytes on
        // each platform.
        std::ifstream in(paths[i], std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        auto parsed = as3c::parse(text.str(), paths[i], static_cast<uint32_t>(i));
        // The first file that fails ends the run, and only its first error is returned.
        if (!parsed.ok()) return std::unexpected(parsed.errors[0]);
        files.push_back(std::move(parsed.file));
    }
    as3c::Options options;
    options.source_root = root.string();
    auto lib = as3c::assemble(files, options);
    if (!lib) return std::unexpected(as3c::format_diagnostic(lib.error()[0], paths));
    return std::move(*lib);
}

// ABC pool indices count from 1, with 0 standing for no entry: index 1 reads strings[0], and index
// 0 gives an empty string without touching the pool.
std::string library_string(const sa::AbcFile& abc, uint32_t index) {
    return index ? abc.constant_pool.strings[index - 1] : std::string();
}

// The trait's name must be a QName with a nonzero index, since std::get throws on any other kind.
// The namespace is dropped, so two traits of one class can give the same text.
std::string library_local_name(const sa::AbcFile& abc, const sa::Trait& t) {
    const auto& q = std::get<sa::multinames::QName>(abc.constant_pool.multinames[t.name.value - 1].value);
    return library_string(abc, q.name.value);
}

// What the loaded vtable holds under `local`: one text per entry
// ("slot 3", "method 4", "get 5", "set 6"; slots as ABC ids).
std::vector<std::string> vtable_entries(const VTableData& vt, const std::string& local) {
    std::vector<std::string> out;
    vt.resolved_traits.iter([&](const auto& name, Namespace, const Property& prop) {
        // Namespaces are not compared, so a name present in several of them adds an entry for
        // each; the caller looks for its own among them.
        if (common::AvmString(name).to_utf8() != local) return;
        switch (prop.kind()) {
            case Property::Kind::Slot:
            case Property::Kind::ConstSlot: out.push_back("slot " + std::to_string(prop.slot_id())); break;
            case Property::Kind::Method: out.push_back("method " + std::to_string(prop.disp_id())); break;
            case Property::Kind::Virtual:
                // A getter and a setter of one name share a single property, which gives two texts
                // when both halves are there and one when only one is.
                if (prop.get()) out.push_back("get " + std::to_string(*prop.get()));
                if (prop.set()) out.push_back("set " + std::to_string(*prop.set()));
                break;
        }
    });
    return out;
}

// The entry the compiler gave trait `t`.
std::string compiled_entry(const sa::Trait& t, uint32_t slot_base) {
    return std::visit(
        [&](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            // Slots are moved by slot_base to the vtable's own count: id 3 with base 1 becomes
            // "slot 2". Dispatch ids are taken unchanged. A kind that ends as "other" matches no
            // text vtable_entries makes, so such a trait would fail the test.
            if constexpr (std::is_same_v<K, sa::trait_kinds::Slot> ||
                          std::is_same_v<K, sa::trait_kinds::Const>)
                return "slot " + std::to_string(k.slot_id - slot_base);
            else if constexpr (std::is_same_v<K, sa::trait_kinds::Method>)
                return "method " + std::to_string(k.disp_id);
            else if constexpr (std::is_same_v<K, sa::trait_kinds::Getter>)
                return "get " + std::to_string(k.disp_id);
            else if constexpr (std::is_same_v<K, sa::trait_kinds::Setter>)
                return "set " + std::to_string(k.disp_id);
            else
                return "other";
        },
        t.kind);
}

TEST(LibraryLayout, GeneratedIdsAreTheLoadedVtables) {
    auto lib = compile_library_sources();
    ASSERT_TRUE(lib.has_value()) << lib.error();
    const sa::AbcFile& abc = lib->abc;
    std::vector<uint8_t> swf = as3c::library_swf(*lib);
    const auto& image = globals::player_globals_image();
    // Sizes are compared first because std::equal below takes only the start of the image and
    // would read past its end if it were shorter.
    ASSERT_EQ(swf.size(), image.swf.size()) << "the sources changed since the build compiled them";
    ASSERT_TRUE(std::equal(swf.begin(), swf.end(), image.swf.begin()));
    ASSERT_EQ(image.tables.methods.size(), abc.methods.size());
    ASSERT_EQ(image.tables.instance_allocators.size(), abc.instances.size());

    // The layout header is written from the compiler's layouts; those carry the
    // traits' ids in trait order.
    ASSERT_EQ(lib->layouts.size(), abc.instances.size());
    for (size_t i = 0; i < abc.instances.size(); ++i) {
        std::vector<uint32_t> slots, disps;
        // Slots are gathered from the instance traits and then the class traits, dispatch ids
        // below from the instance traits alone. The vectors are compared as they stand, so a
        // layout with the right ids in another order fails too.
        for (const auto* traits : {&abc.instances[i].traits, &abc.classes[i].traits})
            for (const sa::Trait& t : *traits) {
                if (auto* s = std::get_if<sa::trait_kinds::Slot>(&t.kind)) slots.push_back(s->slot_id);
                if (auto* c = std::get_if<sa::trait_kinds::Const>(&t.kind)) slots.push_back(c->slot_id);
            }
        for (const sa::Trait& t : abc.instances[i].traits) {
            if (auto* m = std::get_if<sa::trait_kinds::Method>(&t.kind)) disps.push_back(m->disp_id);
            if (auto* g = std::get_if<sa::trait_kinds::Getter>(&t.kind)) disps.push_back(g->disp_id);
            if (auto* s = std::get_if<sa::trait_kinds::Setter>(&t.kind)) disps.push_back(s->disp_id);
        }
        std::vector<uint32_t> layout_slots, layout_disps;
        for (const auto& s : lib->layouts[i].slots) layout_slots.push_back(s.id);
        for (const auto& d : lib->layouts[i].dispatch) layout_disps.push_back(d.id);
        EXPECT_EQ(layout_slots, slots) << lib->layouts[i].qualified;
        EXPECT_EQ(layout_disps, disps) << lib->layouts[i].qualified;
    }

    gc::Arena<testing::TestRoot> arena([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); });
    arena.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
        Activation act = Activation::from_nothing(*root.avm2, mc);
        Avm2::load_player_globals(act);
        gc::Gc<ClassData> object = act.avm2().class_defs().object;
        ASSERT_TRUE(object->initializer && object->initializer->unit);
        // Object's initializer leads to the unit the library was loaded from, and load_class on it
        // takes the same index as abc.instances.
        TranslationUnit& unit = *object->initializer->unit;
        // Property slot ids count as the loaded vtable counts them; the offset
        // to ABC ids is the same for every slot (found on the first one).
        std::optional<int64_t> slot_offset;
        size_t compared = 0;
        for (uint32_t i = 0; i < abc.instances.size(); ++i) {
            auto cls = unit.load_class(i, act);
            ASSERT_TRUE(cls.has_value()) << lib->layouts[i].qualified;
            for (int side = 0; side < 2; ++side) {
                // Side 0 is the class itself, for instance traits; side 1 is the class of its
                // class object, whose vtable holds the static traits.
                gc::Gc<ClassData> c = side == 0 ? *cls : (*cls)->c_class();
                ASSERT_TRUE(c);
                const VTableData& vt = *c->vtable_checked();
                const auto& traits = side == 0 ? abc.instances[i].traits : abc.classes[i].traits;
                for (const sa::Trait& t : traits) {
                    std::string local = library_local_name(abc, t);
                    std::vector<std::string> loaded = vtable_entries(vt, local);
                    uint32_t base = 0;
                    // Alternatives 0 and 6 of the variant are Slot and Const, the two kinds that
                    // carry a slot id.
                    if (t.kind.index() == 0 || t.kind.index() == 6) {
                        uint32_t id =
                            t.kind.index() == 0 ? std::get<0>(t.kind).slot_id : std::get<6>(t.kind).slot_id;
                        // The first slot trait with a loaded slot entry sets the offset for all
                        // later ones. A compiled id of 1 against "slot 0" gives 1; substr(5) skips
                        // the five characters of "slot ".
                        if (!slot_offset) {
                            for (const std::string& e : loaded)
                                if (e.starts_with("slot "))
                                    slot_offset = int64_t(id) - std::stoll(e.substr(5));
                        }
                        base = static_cast<uint32_t>(slot_offset.value_or(0));
                    }
                    std::string mine = compiled_entry(t, base);
                    EXPECT_NE(std::find(loaded.begin(), loaded.end(), mine), loaded.end())
                        << lib->layouts[i].qualified << (side ? " (class side) " : " ") << local
                        << ": compiled " << mine << ", loaded " << ::testing::PrintToString(loaded);
                    ++compared;
                }
            }
        }
        // Guards against a run that passes because it found no traits to compare.
        EXPECT_GT(compared, 0u);
        // An empty optional equals neither 0 nor 1, so this also fails when no slot was ever
        // matched; the message then shows -1.
        EXPECT_TRUE(slot_offset == 0 || slot_offset == 1)
            << "slot ids differ by " << slot_offset.value_or(-1);
    });
}

}  // namespace
}  // namespace vindle::avm2

#endif
