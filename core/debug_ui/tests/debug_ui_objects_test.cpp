// The debug UI's object windows over a real player: the AS3 object and class
// windows and the AVM1 object window on a Haxe and a js2avm1 movie, and the
// texts of object names and values.
#include <gtest/gtest.h>
#include <imgui/imgui.h>

#include "core/debug_ui/tests/debug_ui_fixture.hpp"

namespace vindle::debug_ui {
namespace {

using namespace fixture;

// ---- the AS3 object window

// The statics of the root class Main, read through its class object's slots.
vindle::avm2::Value main_static(UpdateContext& c, std::string_view name) {
    // Held in a std::function because the lambda has to call itself by name. The search is depth
    // first: a domain's own classes come before those of its children, and the first hit ends it.
    std::function<gc::Gc<vindle::avm2::ClassData>(gc::Gc<vindle::avm2::DomainData>)> find =
        [&](gc::Gc<vindle::avm2::DomainData> d) -> gc::Gc<vindle::avm2::ClassData> {
        // The filter "main" only narrows the list, as it can match inside longer names too. The
        // exact comparison with "Main" picks the class.
        for (const ClassEntry& e : class_entries(d, "main"))
            if (e.text == "Main") return e.cls;
        for (auto child : live_child_domains(c.gc(), d))
            if (auto found = find(child)) return found;
        return nullptr;
    };
    // The walk begins at the player's own domain because a movie's classes sit in a domain
    // somewhere below it.
    auto main = find(c.avm2->playerglobals_domain);
    // A missing class, or one with no class object yet, gives undefined instead of a test failure,
    // so callers have to check what they get.
    if (!main || main->class_objects.empty()) return vindle::avm2::Value::undefined();
    const vindle::avm2::Object cls = main->class_objects[0];
    // The search text may match several rows, hence the comparison of the full name. The kind is
    // checked as well because a getter row's id is meant for call_getter, not for get_slot.
    for (const PropertyRow& row : property_rows(c.gc(), cls, true, name))
        if (row.name == name && row.kind == PropertyRow::Kind::Slot) return cls.get_slot(row.id);
    return vindle::avm2::Value::undefined();
}

// Integers and doubles of equal value must read alike: integer 5 and number 5.0 both give "5".
TEST(ValueTexts, NumbersShowAsTheirShortestPlainDecimal) {
    using V = vindle::avm2::Value;
    struct Case {
        V value;
        const char* text;
    };
    // 2147483648 is 2^31, one more than a signed 32-bit integer holds, and 268435456 is 2^28. The
    // sign of negative zero is kept. 1e21 and 1e-7 are written out in full, where ActionScript's
    // own conversion to a string would turn to an exponent.
    const Case cases[] = {
        {V::integer(5), "5"},
        {V::number(5.0), "5"},
        {V::number(0.1), "0.1"},
        {V::number(2147483648.0), "2147483648"},
        {V::integer(268435456), "268435456"},
        {V::integer(-268435456), "-268435456"},
        {V::number(-0.0), "-0"},
        {V::number(std::nan("")), "NaN"},
        {V::number(INFINITY), "inf"},
        {V::number(-INFINITY), "-inf"},
        {V::number(1e21), "1000000000000000000000"},
        {V::number(1e-7), "0.0000001"},
        {V::number(-2.5), "-2.5"},
        {V::number(123456789012.0), "123456789012"},
    };
    for (const Case& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.text;
}

TEST_F(DebugUiPlayer, PropertyRowsListSlotsAndGettersOfTheClassLayout) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    in_player([&](UpdateContext& c) {
        const auto hero = main_static(c, "kept");
        ASSERT_TRUE(hero.is_object());
        // rfind with start position 0 asks whether the text begins with "Hero 0x". The rest is an
        // address that differs from run to run.
        EXPECT_EQ(avm2::object_name(hero.as_object()).rfind("Hero 0x", 0), 0u);
        auto names = [&](bool show_private, std::string_view search) {
            std::vector<std::string> out;
            // A getter gets "()" after its name, so one comparison checks both the names and the
            // kinds of the rows.
            for (const PropertyRow& r : property_rows(c.gc(), hero.as_object(), show_private, search))
                out.push_back(r.name + (r.kind == PropertyRow::Kind::Getter ? "()" : ""));
            return out;
        };
        // Methods are never listed; the private slot only with private items.
        using L = std::vector<std::string>;
        // Slots and getters are sorted together by name, not grouped by kind: the slot "calls"
        // comes before the getter "counter" and the slot "name" after the getter "endless".
        EXPECT_EQ(names(false, ""), (L{"calls", "counter()", "endless()", "name"}));
        const L all = names(true, "");
        EXPECT_NE(std::find(all.begin(), all.end(), "secret"), all.end());
        EXPECT_EQ(std::find(all.begin(), all.end(), "label"), all.end());
        // The added "()" does not disturb this check, since "(" sorts before letters and digits
        // just as the end of a shorter name does.
        EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
        EXPECT_EQ(names(false, "NAME"), (L{"name"}));
        // The search is a substring match that ignores case. "C" keeps "calls" and "counter" and
        // drops "endless" and "name"; the private "secret" has a "c" too but stays out because
        // private items are off.
        EXPECT_EQ(names(false, "C"), (L{"calls", "counter()"}));
        // A kept order is reused only while it still sorts the rows: one from
        // another filter, a reversed one, one with a repeated index or one out
        // of range are all sorted afresh.
        auto with_hint = [&](std::vector<uint32_t> hint, std::string_view search) {
            // The hint is taken by value, so whatever property_rows writes through the pointer
            // lands in this copy and the caller's vector stays as it was.
            std::vector<std::string> out;
            for (const PropertyRow& r : property_rows(c.gc(), hero.as_object(), false, search, &hint))
                out.push_back(r.name);
            return out;
        };
        const L sorted{"calls", "counter", "endless", "name"};
        // There are four rows to order. The empty hint and {1, 0} have too few entries, {0, 0, 1,
        // 2} would show one row twice and lose another, and 9 is no index into four rows.
        for (const std::vector<uint32_t>& hint :
             {std::vector<uint32_t>{}, std::vector<uint32_t>{3, 2, 1, 0}, std::vector<uint32_t>{0, 0, 1, 2},
              std::vector<uint32_t>{0, 1, 2, 9}, std::vector<uint32_t>{1, 0}})
            EXPECT_EQ(with_hint(hint, ""), sorted);
        std::vector<uint32_t> kept;
        // The order is kept from the full list of four rows and then offered to a search that
        // leaves only two, so it must not be applied as it stands.
        property_rows(c.gc(), hero.as_object(), false, "", &kept);
        EXPECT_EQ(with_hint(kept, "C"), (L{"calls", "counter"}));
    });
}

TEST_F(DebugUiPlayer, GettersRunWithSideEffectsAndAnEndlessOneEndsAsAnError) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    in_player([&](UpdateContext& c) {
        const auto hero = main_static(c, "kept").as_object();
        ASSERT_TRUE(hero);
        std::map<std::string, PropertyRow> rows;
        // A row holds an id and no value, so the rows can be gathered once and each read later as
        // often as needed. Every read then sees the object's state at that moment.
        for (const PropertyRow& r : property_rows(c.gc(), hero, false, "")) rows.emplace(r.name, r);
        auto activation = vindle::avm2::Activation::from_nothing(*c.avm2, c.gc());
        // Reading a slot runs no script, while reading a getter calls it anew each time. The
        // widget ends up with either a value or an error, and the prefix "error: " keeps the two
        // apart in the comparisons.
        auto text = [&](const PropertyRow& r) {
            auto w = r.kind == PropertyRow::Kind::Slot
                         ? ValueResultWidget::make(c, hero.get_slot(r.id))
                         : ValueResultWidget::make(c, call_getter(activation, hero, r.id));
            return w.value ? w.value->text : "error: " + w.error;
        };
        // The root's trace already called the counter once.
        EXPECT_EQ(text(rows.at("calls")), "1");
        // Each read raises the count by one, from 1 to 2 and then 3. The slot "calls" shows 3
        // afterwards, which proves that the getter changed the object itself.
        EXPECT_EQ(text(rows.at("counter")), "2");
        EXPECT_EQ(text(rows.at("counter")), "3");
        EXPECT_EQ(text(rows.at("calls")), "3");
        EXPECT_EQ(text(rows.at("name")), "Ann");
        // The endless getter comes back only because the execution limit stops it, so a limit of
        // 200 ms keeps the wait short. It must be set before that getter is read.
        c.avm2->max_execution_duration = std::chrono::milliseconds(200);
        // The text is stored because the failure message uses it again; a second call would run
        // the endless getter a second time.
        const std::string endless = text(rows.at("endless"));
        EXPECT_EQ(endless.rfind("error: AvmError", 0), 0u) << endless;
        // The window goes on: the next getter runs as before.
        EXPECT_EQ(text(rows.at("counter")), "4");
    });
}

TEST_F(DebugUiPlayer, ObjectWindowsOfferTheirKindsTabsAndDrawHeadless) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    using P = Avm2ObjectWindow::Panel;
    in_player([&](UpdateContext& c) {
        const auto hero = main_static(c, "kept").as_object();
        const auto sparse = main_static(c, "sparse").as_object();
        const auto bytes = main_static(c, "bytes").as_object();
        ASSERT_TRUE(hero && sparse && bytes);
        // The length is 2^32 - 1, the largest an AS3 array can have. Laying out a row for each
        // element could not finish within a frame, which is what the drawing below relies on not
        // happening.
        ASSERT_EQ(sparse.as<vindle::avm2::ArrayObjectData>()->storage()->length(), 4294967295u);
        EXPECT_EQ(avm2_tabs(hero), (std::vector<P>{P::Information, P::Properties}));
        EXPECT_EQ(avm2_tabs(sparse), (std::vector<P>{P::Information, P::Properties, P::Elements}));
        // The class object of Hero is an object in its own right: it gains the ClassInfo tab,
        // which an instance lacks, and is named by its qualified class name without an address.
        EXPECT_EQ(avm2_tabs(hero->instance_class()->class_objects[0]),
                  (std::vector<P>{P::Information, P::Properties, P::ClassInfo}));
        EXPECT_EQ(avm2::object_name(hero->instance_class()->class_objects[0]), "game.model.Hero");
        EXPECT_EQ(information_labels(bytes), (std::vector<std::string>{"Instance Of", "Byte Array"}));
        // All the bytes, whatever the position, named by the object's address.
        auto save = byte_array_save(bytes);
        // The result may be empty, so it is checked before the data and the name are read through
        // it.
        ASSERT_TRUE(save);
        EXPECT_EQ(save->data, (Bytes{1, 2, 3}));
        EXPECT_EQ(save->suggested_name, pointer_text(bytes.ptr().get()) + ".bin");
        // A window of each, drawn below.
        ui_->handle_message(c, Message::open(AVM2ObjectHandle(c.gc(), hero)));
        ui_->handle_message(c, Message::open(AVM2ObjectHandle(c.gc(), sparse)));
        ui_->handle_message(c, Message::open(AVM2ObjectHandle(c.gc(), bytes)));
    });
    for (auto& [h, w] : ui_->avm2_objects_mut()) {
        // Keeps drawing from calling the hero's getters, one of which never returns by itself.
        w.call_getters = false;
        // The panel is set on every window, including the hero's, which does not offer an Elements
        // tab. Drawing has to cope with an open panel that is not among the object's tabs.
        w.open_panel = P::Elements;  // the sparse array's rows: only those in view are laid out
    }
    // A second frame draws the windows with the sizes and scroll state that ImGui kept from the
    // first.
    frame();
    frame();
    for (auto& [h, w] : ui_->avm2_objects_mut()) w.open_panel = P::Information;
    frame();
    // Nothing was closed, so drawing must have left all three windows in place.
    EXPECT_EQ(ui_->avm2_objects().size(), 3u);
}

// Pixels of a PNG as python3-pil reads them: "x,y r g b a" per asked pixel.
std::string pil_pixels(const fs::path& png, const std::string& points) {
    // The first line printed is the image's mode and size, and one line per asked point follows.
    // The shell splits the arguments at spaces, so the path must hold none. With 2>&1 a Python
    // error becomes part of the output and shows up in the failure message.
    return run_command(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "print(im.mode, *im.size); "
        "[print(p, *im.getpixel(tuple(map(int, p.split(','))))) for p in sys.argv[2:]]\" " +
        png.string() + " " + points + " 2>&1");
}

TEST_F(DebugUiPlayer, BitmapRowsSaveTheStraightAlphaPixelsAsPng) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    // Declared outside the player call because the file is written and the outside tools are run
    // after that call has ended.
    std::optional<SaveRequest> saved;
    in_player([&](UpdateContext& c) {
        const auto bitmap = main_static(c, "bitmap").as_object();
        const auto gone = main_static(c, "gone").as_object();
        ASSERT_TRUE(bitmap && gone);
        // Compared as a list, so the order of the rows counts as well as their labels.
        const std::vector<std::string> rows{"Instance Of", "Bitmap Data Size", "Bitmap Data Status",
                                            "Bitmap Data Transparency", "Bitmap Data Sync"};
        EXPECT_EQ(information_labels(bitmap), rows);
        EXPECT_EQ(information_labels(gone), rows);  // a disposed bitmap keeps its rows
        EXPECT_TRUE(gone.as<vindle::avm2::BitmapDataObjectData>()->bitmap_data().disposed());
        // The result has two layers: the outer one carries an error when the making of the PNG
        // failed, the inner one is empty when there is nothing to save. Both are checked before
        // the request is moved out.
        auto r = bitmap_png_save(c, bitmap);
        ASSERT_TRUE(r) << r.error();
        ASSERT_TRUE(*r);
        saved = std::move(**r);
        EXPECT_EQ(saved->suggested_name, pointer_text(bitmap.ptr().get()) + ".png");
        ui_->handle_message(c, Message::open(AVM2ObjectHandle(c.gc(), bitmap)));
        ui_->handle_message(c, Message::open(AVM2ObjectHandle(c.gc(), gone)));
    });
    ASSERT_TRUE(saved);
    write_file(dir_.path / "saved.png", saved->data);
    // Opaque pixels exactly; the half-transparent one in its straight colour
    // (not the stored 128, 64, 0), the cleared one as transparent black.
    std::istringstream pil(pil_pixels(dir_.path / "saved.png", "0,0 1,0 2,0 3,0 549,399"));
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(pil, line)) lines.push_back(line);
    // One line for mode and size plus five asked points make six. If there are fewer, the message
    // shows the whole output, including any error from Python.
    ASSERT_EQ(lines.size(), 6u) << pil.str();
    EXPECT_EQ(lines[0], "RGBA 550 400");
    // 51, 102, 204 is the colour 3366CC in decimal, the same one that the plain fill below is made
    // of.
    EXPECT_EQ(lines[1], "0,0 51 102 204 255");
    EXPECT_EQ(lines[3], "2,0 0 0 0 0");
    EXPECT_EQ(lines[4], "3,0 16 32 48 255");
    EXPECT_EQ(lines[5], "549,399 51 102 204 255");
    int x = 0, red = 0, green = 0, blue = 0, alpha = 0;
    // The literal ",0" has to match the text, so the five conversions are x and the four channels
    // of the point 1,0.
    ASSERT_EQ(std::sscanf(lines[2].c_str(), "%d,0 %d %d %d %d", &x, &red, &green, &blue, &alpha), 5);
    // Undoing the multiplication divides by the alpha: red is 128 * 255 / 128 = 255 and green is
    // 64 * 255 / 128 = 127.5. Green may round either way, hence the tolerance of one, while alpha
    // itself is passed on exactly.
    EXPECT_GE(red, 254);
    EXPECT_NEAR(green, 128, 1);
    EXPECT_EQ(blue, 0);
    EXPECT_EQ(alpha, 128);
    // ImageMagick finds exactly the three set pixels apart from a plain fill.
    run_command("convert -size 550x400 xc:'#3366CCFF' " + (dir_.path / "fill.png").string());
    // The metric AE counts the pixels that differ, here those at 1,0, 2,0 and 3,0. ImageMagick
    // prints the count on the error stream, so that is joined to the output, and "null:" throws
    // the difference image away.
    EXPECT_EQ(run_command("compare -metric AE " + (dir_.path / "saved.png").string() + " " +
                          (dir_.path / "fill.png").string() + " null: 2>&1"),
              "3");
    // Both windows draw their Information rows (the disposed one offers no button).
    for (auto& [h, w] : ui_->avm2_objects_mut()) w.open_panel = Avm2ObjectWindow::Panel::Information;
    frame();
    frame();
    EXPECT_EQ(ui_->avm2_objects().size(), 2u);
}

TEST(BitmapSyncText, SaysWhichCopyIsNewerAndWhere) {
    // A freshly made bitmap has no pending change on either side, so the text is a single word
    // without a region.
    bitmap::BitmapRawData data;
    EXPECT_EQ(bitmap_sync_text(data), "Clean");
    data.dirty_state.kind = bitmap::DirtyState::Kind::CpuModified;
    data.dirty_state.region = render::PixelRegion{0, 0, 10, 20};
    EXPECT_EQ(bitmap_sync_text(data), "CPU modified from 0, 0 to 10, 20");
    data.dirty_state.kind = bitmap::DirtyState::Kind::GpuModified;
    // The four numbers of a region are two corners, not a corner and a size: {3, 4, 550, 400}
    // reads as from 3, 4 to 550, 400.
    data.dirty_state.region = render::PixelRegion{3, 4, 550, 400};
    EXPECT_EQ(bitmap_sync_text(data), "GPU modified from 3, 4 to 550, 400");
}

TEST_F(DebugUiPlayer, AStyleSheetOffersItsTabWithTheSelectorsSorted) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    using P = Avm2ObjectWindow::Panel;
    in_player([&](UpdateContext& c) {
        const auto sheet = main_static(c, "sheet").as_object();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(avm2_tabs(sheet), (std::vector<P>{P::Information, P::Properties, P::StyleSheetView}));
        const auto& styles = *sheet.as<vindle::avm2::StyleSheetObjectData>()->sheet();
        std::vector<std::string> names;
        for (const auto& n : sorted_selectors(styles)) names.push_back(n.to_utf8());
        // The style sheet is sorted by character code, where "." comes before the letters, so both
        // class selectors precede the tag selector "p".
        EXPECT_EQ(names, (std::vector<std::string>{".a", ".b", "p"}));
        // The selector is looked up with its leading dot, as it was written in the sheet.
        const auto a = styles.get_style(wstr::WString::from_utf8(".a").as_wstr());
        ASSERT_TRUE(a);
        std::map<std::string, std::string> shown;
        // Gathered by label, so the checks do not depend on the order of the rows. A label that is
        // missing reads as an empty string and fails the comparison.
        for (const auto& row : text_format_rows(*a, true)) shown[std::string(row.label)] = row.value;
        EXPECT_EQ(shown["Font Size"], "12");
        EXPECT_EQ(shown["Bold?"], "true");
        ui_->handle_message(c, Message::open(AVM2ObjectHandle(c.gc(), sheet)));
    });
    for (auto& [h, w] : ui_->avm2_objects_mut()) w.open_panel = P::StyleSheetView;
    frame();
    frame();
    EXPECT_EQ(ui_->avm2_objects().size(), 1u);
}

TEST_F(DebugUiPlayer, ClassWindowsShowNameFlagsMovieChainAndInterfaces) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    in_player([&](UpdateContext& c) {
        const auto hero = main_static(c, "kept").as_object()->instance_class();
        std::map<std::string, std::string> info;
        for (auto& [k, v] : class_information(hero)) info[k] = v;
        EXPECT_EQ(info["Namespace"], "game.model");
        EXPECT_EQ(info["Name"], "Hero");
        EXPECT_EQ(info["Interface?"], "false");
        EXPECT_TRUE(class_movie(hero) == c.root_movie());
        // The chain begins with the class itself and ends at the root of the hierarchy: Hero, then
        // Object.
        const auto chain = super_chain(hero);
        ASSERT_EQ(chain.size(), 2u);
        EXPECT_EQ(chain[0], hero);
        EXPECT_EQ(chain[1]->name.err_message_utf8(), "Object");
        EXPECT_EQ(super_chain(chain[1]).size(), 1u);  // the root class alone
        // The result can be without a list, so it is checked before its size is read.
        const auto interfaces = gathered_interfaces(hero);
        ASSERT_TRUE(interfaces);
        ASSERT_EQ(interfaces->size(), 1u);
        // This form of the name includes the package, while "Object" above has none because it
        // lives in the unnamed package.
        EXPECT_EQ((*interfaces)[0]->name.err_message_utf8(), "game.model.INamed");
        std::map<std::string, std::string> named;
        for (auto& [k, v] : class_information((*interfaces)[0])) named[k] = v;
        EXPECT_EQ(named["Interface?"], "true");
        ui_->handle_message(c, Message::open(ClassHandle(c.gc(), hero)));
    });
    // Both panels draw.
    frame();
    // A class window has drawn the panel it opens with in the frame before; this switches it for
    // the next one.
    for (auto& [h, w] : ui_->classes_mut()) w.open_panel = Avm2ClassWindow::Panel::Hierarchy;
    frame();
    EXPECT_EQ(ui_->classes().size(), 1u);
}

// ---- the AVM1 object window

constexpr const char* AVM1_JS = R"(var o = {};
o.zeta = 1.5;
o.alpha = "a";
o.Beta = true;
o.child = [1, 2];
o.xABy = 2;
o._ab = 3;
o.f = function () { return 1; };
var ss = new TextField.StyleSheet();
ss.parseCSS(".b { color: #ff0000; } .a { font-size: 12px; }");
_root.ss = ss;
var count = 0;
o.addProperty("counter", function () { count = count + 1; return count; }, null);
o.addProperty("endless", function () { while (true) {} return 0; }, null);
ASSetPropFlags(o, "zeta", 1);
_root.o = o;
)";

Bytes avm1_movie() {
    TempDir dir;
    // The stream is a temporary that closes at the end of the statement, so the script is
    // completely on disk before the tool reads it.
    std::ofstream(dir.path / "o.js") << AVM1_JS;
    // The tool's output is not looked at here. Callers instead take an empty movie as the sign
    // that it failed.
    run_command("python3 " + std::string(VINDLE_SOURCE_DIR) + "/tests/tools/js2avm1 " +
                (dir.path / "o.js").string() + " --swf 8 -o " + (dir.path / "o.swf").string() + " 2>&1");
    // The file is read into the return value before the temporary directory is destroyed.
    return read_file(dir.path / "o.swf");
}

TEST_F(DebugUiPlayer, Avm1RowsListHiddenNamesSortedAndReadThroughGetters) {
    const Bytes movie = avm1_movie();
    ASSERT_FALSE(movie.empty()) << "js2avm1 made no movie";
    start(movie, 2, std::chrono::milliseconds(200));
    in_player([&](UpdateContext& c) {
        vindle::avm1::Activation a = debug_activation(c);
        // The path "_level0.o" is resolved starting from a clip, so the activation needs one
        // before any variable is looked up.
        use_stage_as_base_clip(c, a);
        auto found = a.get_variable(common::AvmString::new_utf8(c.gc(), "_level0.o"));
        ASSERT_TRUE(found);
        const vindle::avm1::Object o = found->value.object_or_null();
        ASSERT_TRUE(o);
        std::map<std::string, std::string> shown;
        std::vector<std::string> order;
        // Listing the rows also reads them, so each call runs the getters once. Whoever adds
        // another call here shifts the counter values expected below.
        for (const Avm1Row& r : avm1_rows(a, o, "")) {
            order.push_back(r.name);
            // A getter that fails leaves its row without a value but with an error, and the row is
            // still listed.
            shown[r.name] = r.value ? avm1_value_text(a, *r.value) : "error: " + r.error;
        }
        // Capitals before small letters, "_" between them; the hidden name is listed.
        const std::vector<std::string> mine{"Beta",    "_ab", "alpha", "child", "counter",
                                            "endless", "f",   "xABy",  "zeta"};
        // The object may list names the script did not set. They are skipped, and the relative
        // order of the script's own names is kept for the comparison.
        std::vector<std::string> seen;
        for (const std::string& n : order)
            if (std::find(mine.begin(), mine.end(), n) != mine.end()) seen.push_back(n);
        EXPECT_EQ(seen, mine);
        // The script hid this property from enumeration with ASSetPropFlags; the window shows it
        // and its value all the same.
        EXPECT_EQ(shown["zeta"], "1.5");
        EXPECT_EQ(shown["alpha"], "a");
        EXPECT_EQ(shown["Beta"], "true");
        EXPECT_EQ(shown["f"], "Function");
        EXPECT_EQ(shown["child"].rfind("Array 0x", 0), 0u) << shown["child"];
        EXPECT_EQ(shown["counter"], "1");
        // Only the row of the endless getter carries the error. The other rows of the same listing
        // still have their values.
        EXPECT_EQ(shown["endless"],
                  "error: A script in this movie has taken too long to execute and has been terminated.");
        // The window reads anew: the getter runs again, after the endless one ended.
        std::vector<std::string> filtered;
        // The filter leaves the counter alone, and its second run gives 2.
        for (const Avm1Row& r : avm1_rows(a, o, "counter")) filtered.push_back(avm1_value_text(a, *r.value));
        EXPECT_EQ(filtered, std::vector<std::string>{"2"});
        filtered.clear();
        // "ab" is searched without regard to case, so it finds both "_ab" and "xABy". Presence and
        // absence are checked name by name because other names on the object might match as well.
        for (const Avm1Row& r : avm1_rows(a, o, "ab")) filtered.push_back(r.name);
        for (const char* kept : {"_ab", "xABy"})
            EXPECT_NE(std::find(filtered.begin(), filtered.end(), kept), filtered.end()) << kept;
        for (const char* dropped : {"Beta", "alpha", "zeta"})
            EXPECT_EQ(std::find(filtered.begin(), filtered.end(), dropped), filtered.end()) << dropped;
        ui_->handle_message(c, Message::open(AVM1ObjectHandle(c.gc(), o)));
    });
    frame();  // the window draws (the endless getter ends under the limit again)
    EXPECT_EQ(ui_->avm1_objects().size(), 1u);
}

// Gives a null object both when the path is not found and when the value there is not an object,
// so callers test the result before using it. Each call makes its own activation.
vindle::avm1::Object avm1_root_value(UpdateContext& c, const char* path) {
    vindle::avm1::Activation a = debug_activation(c);
    use_stage_as_base_clip(c, a);
    auto found = a.get_variable(common::AvmString::new_utf8(c.gc(), path));
    return found ? found->value.object_or_null() : vindle::avm1::Object();
}

TEST_F(DebugUiPlayer, Avm1StyleSheetTabAndANumberCommittedWithEnter) {
    const Bytes movie = avm1_movie();
    ASSERT_FALSE(movie.empty()) << "js2avm1 made no movie";
    start(movie, 2, std::chrono::milliseconds(200));
    using P = Avm1ObjectWindow::Panel;
    in_player([&](UpdateContext& c) {
        const auto o = avm1_root_value(c, "_level0.o");
        const auto ss = avm1_root_value(c, "_level0.ss");
        ASSERT_TRUE(o && ss);
        EXPECT_EQ(avm1_tabs(o), std::vector<P>{P::ObjectView});
        EXPECT_EQ(avm1_tabs(ss), (std::vector<P>{P::ObjectView, P::StyleSheetView}));
        ui_->handle_message(c, Message::open(AVM1ObjectHandle(c.gc(), o)));
        ui_->handle_message(c, Message::open(AVM1ObjectHandle(c.gc(), ss)));
    });
    ASSERT_EQ(ui_->avm1_objects().size(), 2u);
    in_player([&](UpdateContext& c) {
        for (auto& [h, w] : ui_->avm1_objects_mut()) {
            // The windows are told apart by their tabs and not by their order in the map: the one
            // with two tabs belongs to the style sheet.
            if (avm1_tabs(h.fetch(c.gc())).size() == 2) {
                w.open_panel = P::StyleSheetView;
                continue;
            }
            // "✏" on the hidden number, its field then holding 1e3.
            w.start_edit(common::AvmString::new_utf8(c.gc(), "zeta"), "1e3");
        }
    });
    frame();
    frame();  // the field has the keyboard focus
    // ImGui::GetIO works on the current context, so the fixture's context is made current before
    // the keys are set.
    ImGui::SetCurrentContext(gui_);
    ImGuiIO& io = ImGui::GetIO();
    // KeyMap tells ImGui which entry of KeysDown stands for Enter. Any index would do as long as
    // the same one is pressed and released below.
    io.KeyMap[ImGuiKey_Enter] = 13;
    io.KeysDown[13] = true;
    frame();
    // ImGui reacts to the change from up to down, so the key is released for a frame; otherwise
    // the later Enter would not count as a new press.
    io.KeysDown[13] = false;
    frame();
    in_player([&](UpdateContext& c) {
        vindle::avm1::Activation a = debug_activation(c);
        use_stage_as_base_clip(c, a);
        // The value is read back from the object, not from the window. It shows 1000, so the typed
        // "1e3" was stored as a number and not as text.
        const auto rows = avm1_rows(a, avm1_root_value(c, "_level0.o"), "zeta");
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_TRUE(rows[0].value);
        EXPECT_EQ(avm1_value_text(a, *rows[0].value), "1000");
    });
    // A committed edit is also closed: neither window has a key under edit any more.
    for (auto& [h, w] : ui_->avm1_objects_mut()) EXPECT_FALSE(w.edited_key);
    // Enter does not commit a string: the edit stays open and the value as it was.
    in_player([&](UpdateContext& c) {
        // The style sheet's window is on its other panel, so only the window of "o" starts an
        // edit.
        for (auto& [h, w] : ui_->avm1_objects_mut())
            if (w.open_panel == P::ObjectView)
                w.start_edit(common::AvmString::new_utf8(c.gc(), "alpha"), "changed");
    });
    // As before, the new field needs these frames to gain the keyboard focus before Enter is
    // pressed.
    frame();
    frame();
    io.KeysDown[13] = true;
    frame();
    io.KeysDown[13] = false;
    frame();
    in_player([&](UpdateContext& c) {
        vindle::avm1::Activation a = debug_activation(c);
        use_stage_as_base_clip(c, a);
        const auto rows = avm1_rows(a, avm1_root_value(c, "_level0.o"), "alpha");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(avm1_value_text(a, *rows[0].value), "a");
    });
    size_t editing = 0;
    for (auto& [h, w] : ui_->avm1_objects_mut()) editing += w.edited_key ? 1 : 0;
    // Exactly one edit is still open, which tells an ignored Enter apart from an edit that was
    // closed without being stored.
    EXPECT_EQ(editing, 1u);
}

// ---- object names

TEST_F(DebugUiPlayer, Avm1ObjectNamesSayWhatTheObjectIs) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    in_player([&](UpdateContext& c) {
        using vindle::avm1::NativeKind;
        // Builds a bare object without a prototype, so that only its native part can decide the
        // name.
        auto with = [&](vindle::avm1::NativeObject native) {
            return vindle::avm1::obj::new_impl(c.strings, std::nullopt, native);
        };
        const vindle::avm1::Object plain = with(vindle::avm1::NativeObject::none());
        const vindle::avm1::Object array = with(vindle::avm1::NativeObject::of(NativeKind::Array));
        // The native kind alone does not settle the name: this object is of kind Function, but its
        // function object is made from nullopt and nullptr, and it is named "Object".
        vindle::avm1::NativeObject no_code = vindle::avm1::NativeObject::of(NativeKind::Function);
        no_code.state = c.gc().alloc<vindle::avm1::FunctionObject>(std::nullopt, nullptr);
        const vindle::avm1::Object constructor_only = with(no_code);
        EXPECT_EQ(avm1::object_name(plain), "Object " + pointer_text(plain.get()));
        EXPECT_EQ(avm1::object_name(array), "Array " + pointer_text(array.get()));
        EXPECT_EQ(avm1::object_name(constructor_only), "Object " + pointer_text(constructor_only.get()));
    });
}

TEST(DebugUiTexts, PointersAndDecimals) {
    // Lower-case hex without padding to a fixed width, so zero is just "0x0".
    EXPECT_EQ(pointer_text(uintptr_t{0x7f00ab}), "0x7f00ab");
    EXPECT_EQ(pointer_text(uintptr_t{0}), "0x0");
    struct Case {
        double v;
        const char* text;
    };
    // 29.96875 is exact in binary, but 550.05 and 0.1 are not. For those the text is the shortest
    // decimal that reads back as the same double, not the long expansion of the stored value.
    for (const Case& c : {Case{24, "24"}, Case{12.5, "12.5"}, Case{29.96875, "29.96875"},
                          Case{550.05, "550.05"}, Case{0.1, "0.1"}, Case{-3.25, "-3.25"}})
        EXPECT_EQ(shortest_decimal(c.v), c.text) << c.v;
    // Only the letters A to Z are folded. "À" keeps its bytes, and for the same reason "É" and "é"
    // do not match in the search below.
    EXPECT_EQ(ascii_lower("ÀBC.Swf"), "Àbc.swf");
    EXPECT_TRUE(matches_search("Flash.Display.SPRITE", "sprite"));
    EXPECT_FALSE(matches_search("Émile", "émile"));
}

}  // namespace
}  // namespace vindle::debug_ui
