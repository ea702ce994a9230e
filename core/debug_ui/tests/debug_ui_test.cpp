// The debug UI over a real player: Haxe and ffmpeg movies loaded headless, the
// window manager driven through ImGui frames without a window, re-saved movies
// decoded by python3's own zlib and lzma.
#include <gtest/gtest.h>
#include <imgui/imgui.h>

#include "core/debug_ui/tests/debug_ui_fixture.hpp"

namespace vindle::debug_ui {
namespace {

using namespace fixture;

// ---- the movie list

TEST_F(DebugUiPlayer, KnownMoviesListsTheRootMovieAndSavesItAsItsOwnFile) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    // A queued message does not act at once, which is why the list is still absent on the next
    // line and appears only after a frame.
    ui_->queue_message(Message::plain(Message::Kind::OpenMovieList));
    EXPECT_FALSE(ui_->movie_list());
    frame();  // carried out at the end of the frame
    ASSERT_TRUE(ui_->movie_list());
    frame();
    ASSERT_TRUE(ui_->movie_list());  // still open after being drawn

    in_player([&](UpdateContext& context) {
        const auto rows = movie_rows(context, "");
        ASSERT_EQ(rows.size(), 1u);
        // Only the end of the URL is compared, since the directory is a temporary one.
        EXPECT_TRUE(rows[0].url.ends_with("/movie.swf")) << rows[0].url;
        EXPECT_EQ(rows[0].avm, "AVM2");
        // The size column shows the uncompressed length from the header, not the size of the file
        // on disk.
        EXPECT_EQ(rows[0].size, std::to_string(rows[0].movie->header().uncompressed_length));
        EXPECT_TRUE(rows[0].has_data);
        // The Save button's action.
        Messages messages;
        // Saving here only adds a message. The request for the file comes into being when the user
        // interface handles that message, and the host then collects it with take_save_requests.
        movie::save_swf(rows[0].movie, messages);
        movie::save_swf(rows[0].movie, messages);
        ASSERT_EQ(messages.size(), 2u);  // one request per click
        for (Message& m : messages) ui_->handle_message(context, std::move(m));
    });
    auto saves = ui_->take_save_requests();
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].suggested_name, "movie.swf");
    EXPECT_TRUE(ui_->take_save_requests().empty());  // taken once
    // The comparison is on decoded content, because compressing the same body again need not give
    // the same bytes.
    write_file(dir_.path / "saved.swf", saves[0].data);
    auto saved = python_view(dir_.path / "saved.swf");
    auto original = python_view(dir_.path / "movie.swf");
    EXPECT_EQ(saved["signature"], original["signature"]);
    EXPECT_EQ(saved["tags"], original["tags"]);
    EXPECT_EQ(saved["length-matches"], "True");
}

TEST_F(DebugUiPlayer, TheMovieListSearchFoldsAsciiCaseOnly) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    struct Case {
        const char* search;
        size_t rows;
    };
    // The search text is not trimmed, so "movie.swf " with its trailing space finds nothing. The
    // dotted capital "İ" lies outside ASCII and is not folded to "i", so "MOVİE" finds nothing
    // either.
    const Case cases[] = {
        {"", 1}, {"SWF", 1}, {"MOVIE.swf", 1}, {"movie.swf ", 0}, {"MOVİE", 0}, {"nothing", 0},
    };
    in_player([&](UpdateContext& context) {
        for (const Case& c : cases) EXPECT_EQ(movie_rows(context, c.search).size(), c.rows) << c.search;
    });
}

TEST_F(DebugUiPlayer, AMovieWithoutDataShowsEmptyAvm1AndSizeZero) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    in_player([&](UpdateContext& context) {
        auto fake =
            common::SwfMovie::make(context.gc(), common::SwfMovieData::fake_with_compressed_len(9, {}, 0));
        // Asking the library for this movie's entry is enough to make the movie known: the list
        // grows to two rows, although the movie was never loaded or played.
        context.library->library_for_movie_mut(context.gc(), fake);
        const auto rows = movie_rows(context, "");
        ASSERT_EQ(rows.size(), 2u);
        // The order of the two rows is not assumed; the one that is not the fake must be the root
        // movie.
        const MovieRow& row = rows[0].movie == fake ? rows[0] : rows[1];
        EXPECT_FALSE(row.has_data);
        EXPECT_EQ(row.avm, "AVM1");
        EXPECT_EQ(row.size, "0");
    });
}

// ---- re-saving movies

struct SaveCase {
    std::string name;
    // Receives a temporary directory for the files its tools need and returns the bytes of the
    // finished movie. An empty result stands for a tool that failed.
    std::function<Bytes(const TempDir&)> make;
};

class SaveSwf : public DebugUiPlayer, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveSwf, PythonDecodesTheSameHeaderAndTags) {
    TempDir work;
    const Bytes file = GetParam().make(work);
    // The signature, the version and the length take the first eight bytes of a movie, so anything
    // that small has no content.
    ASSERT_GT(file.size(), 8u) << "the tool made no movie";
    // The Haxe movie is needed for every parameter, since it is what the player runs while the
    // movie under test is only parsed and saved.
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    write_file(work.path / "original.swf", file);
    const auto saved = in_player([&](UpdateContext& context) {
        auto data =
            common::SwfMovieData::from_data(file, "file:///x/original.swf", std::nullopt, std::nullopt);
        EXPECT_TRUE(data);
        auto movie = common::SwfMovie::make(context.gc(), std::move(*data));
        return swf_bytes(movie);
    });
    ASSERT_TRUE(saved) << saved.error();
    write_file(work.path / "saved.swf", *saved);
    auto want = python_view(work.path / "original.swf");
    auto got = python_view(work.path / "saved.swf");
    // An entry "error" means that the file could not be decoded. It is checked first, so that two
    // undecodable files do not pass as equal.
    ASSERT_FALSE(want.contains("error")) << want["error"];
    ASSERT_FALSE(got.contains("error")) << got["error"];
    for (const char* key : {"signature", "version", "rect", "rate", "tags"})
        EXPECT_EQ(got[key], want[key]) << key;
    EXPECT_EQ(got["length-matches"], "True");
    if (got["signature"] == "ZWS") {
        // The length at offset 8 is the file's length minus 17; the properties
        // are lc 3, lp 0, pb 2 and an 8 MiB dictionary.
        std::istringstream s(got["zws-length"]);
        // The entry has the form of two numbers with a word between them; the numbers are compared
        // as text.
        std::string a, label, b;
        s >> a >> label >> b;
        EXPECT_EQ(a, b);
        // The first byte packs the three parameters: (2 * 5 + 0) * 9 + 3 = 93, which is 5d in hex.
        // The other four are the dictionary size in little-endian order, 0x00800000 or 8 MiB.
        EXPECT_EQ(got["zws-props"], "5d00008000");
    }
    // Without compression nothing can change in size, so the saved file must be exactly as long as
    // the original.
    if (got["signature"] == "FWS") {
        EXPECT_EQ(saved->size(), file.size());
    }
}

// The picture comes from ffmpeg's own test source, so no input file is needed: 0.6 seconds at 5
// frames a second make three frames.
Bytes ffmpeg_movie(const TempDir& dir) {
    const fs::path out = dir.path / "ffmpeg.swf";
    run_command("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=5 -t 0.6 -c:v flv -f swf " +
                out.string() + " 2>&1");
    return read_file(out);
}

// The Haxe movie relaid by python3 as an LZMA movie.
Bytes lzma_movie(const TempDir& dir) {
    write_file(dir.path / "cws.swf", haxe_movie());
    const fs::path out = dir.path / "zws.swf";
    // FORMAT_ALONE starts with 13 bytes: five of properties and eight of uncompressed size. A ZWS
    // file keeps the five, drops the eight, and has the length of the compressed data in front,
    // hence len(a)-13. The data then begins at 3 + 1 + 4 + 4 + 5 = 17. The version byte is raised
    // to 13, the first that allows LZMA.
    const std::string script =
        "import lzma,struct,sys,zlib\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "body=zlib.decompress(d[8:])\n"
        "a=lzma.compress(body,format=lzma.FORMAT_ALONE)\n"
        "open(sys.argv[2],'wb').write(b'ZWS'+bytes([13])+d[4:8]+struct.pack('<I',len(a)-13)+a[:5]+a[13:])\n";
    std::ofstream(dir.path / "relay.py") << script;
    run_command("python3 " + (dir.path / "relay.py").string() + " " + (dir.path / "cws.swf").string() + " " +
                out.string() + " 2>&1");
    return read_file(out);
}

// The last function gives each case its name in the test's full name. GoogleTest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Movies, SaveSwf,
                         ::testing::Values(SaveCase{"HaxeZlib", [](const TempDir&) { return haxe_movie(); }},
                                           SaveCase{"FfmpegUncompressed", ffmpeg_movie},
                                           SaveCase{"HaxeRelaidAsLzma", lzma_movie}),
                         [](const auto& info) { return info.param.name; });

TEST_F(DebugUiPlayer, SuggestedNamesComeFromTheUrlsLastSegment) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    struct Case {
        const char* url;
        const char* name;  // null: the movie's address and ".swf"
    };
    // The last segment is cut off before its escapes are decoded, and slashes that appear by
    // decoding become underscores: "..%2F..%2Fetc%2Fpasswd" decodes to "../../etc/passwd" and ends
    // as ".._.._etc_passwd". A name that decodes to "..", an empty segment and a URL without a
    // path segment fall back to the address.
    const Case cases[] = {
        {"http://example.org/dir/game.swf?x=1", "game.swf"},
        {"http://example.org/dir/My%20Game.swf", "My Game.swf"},
        {"http://example.org/a/..%2F..%2Fetc%2Fpasswd", ".._.._etc_passwd"},
        {"http://example.org/a/%2E%2E", nullptr},
        {"http://example.org/dir/", nullptr},
        {"not a url", nullptr},
        {"data:application/x-shockwave-flash,abc", nullptr},
    };
    in_player([&](UpdateContext& context) {
        for (const Case& c : cases) {
            auto data = common::SwfMovieData::from_data(haxe_movie(), c.url, std::nullopt, std::nullopt);
            ASSERT_TRUE(data);
            auto movie = common::SwfMovie::make(context.gc(), std::move(*data));
            // The address differs for each movie made in the loop, so the fallback name has to be
            // built here and cannot stand in the table.
            const std::string want = c.name ? c.name : pointer_text(movie.repr().get()) + ".swf";
            EXPECT_EQ(suggested_swf_name(movie), want) << c.url;
        }
    });
}

// ---- the movie window's Information panel

TEST_F(DebugUiPlayer, InformationRowsShowTheHeader) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    struct Case {
        // Fixed point with eight fractional bits: 0x1DF8 is 29 + 248 / 256 = 29.96875, and 0x0C80
        // is 12 + 128 / 256 = 12.5.
        uint16_t rate;
        // In twips, twenty to a pixel, so 11010 shows as 550.5 and 8001 as 400.05.
        int32_t width, height;
        // The bits of the FileAttributes tag: 0x09 is 0x08 for ActionScript 3 plus 0x01 for the
        // network. The expected lines follow a fixed order that is not that of the bits, with
        // direct blit (0x40) before GPU (0x20).
        uint8_t flags;
        const char* frame_rate;
        const char* size;
        std::vector<std::string> flag_lines;
    };
    const Case cases[] = {
        {0x1DF8, 11000, 8000, 0x09, "29.96875", "550 x 400", {"Uses Actionscript 3", "Use Network Sandbox"}},
        {24 << 8, 11010, 8001, 0x00, "24", "550.5 x 400.05", {}},
        {0x0C80,
         20,
         20,
         0x78,
         "12.5",
         "1 x 1",
         {"Uses Actionscript 3", "Has XMP Metadata", "Use Direct Blit", "Use GPU"}},
    };
    in_player([&](UpdateContext& context) {
        for (const Case& c : cases) {
            using namespace vindle::tests;
            // The header claims three frames while the tags hold only one ShowFrame, so the "3"
            // expected below can come only from the header.
            Bytes body = swf_body_header(c.width, c.height, c.rate, 3);
            const Bytes tags = concat({file_attributes(c.flags), show_frame(), end_tag()});
            body.insert(body.end(), tags.begin(), tags.end());
            Bytes file{'F', 'W', 'S', 10};
            // The length field counts the whole file, including the eight bytes of signature,
            // version and length that stand before the body. It is written lowest byte first.
            const uint32_t len = static_cast<uint32_t>(body.size() + 8);
            for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(len >> (8 * i)));
            file.insert(file.end(), body.begin(), body.end());
            auto data = common::SwfMovieData::from_data(file, "file:///m.swf", std::nullopt, std::nullopt);
            ASSERT_TRUE(data);
            auto movie = common::SwfMovie::make(context.gc(), std::move(*data));
            std::map<std::string, std::string> rows;
            for (auto& [k, v] : movie_information(movie)) rows[k] = v;
            EXPECT_EQ(rows["Frame Rate"], c.frame_rate);
            EXPECT_EQ(rows["Size"], c.size);
            EXPECT_EQ(rows["Compression"], "None");
            EXPECT_EQ(rows["Num Frames"], "3");
            EXPECT_EQ(rows["Version"], "10");
            // Nothing is compressed here, so both lengths in the row are the same number.
            EXPECT_EQ(rows["Length"],
                      std::to_string(len) + " bytes (" + std::to_string(len) + " compressed)");
            EXPECT_EQ(flag_lines(c.flags), c.flag_lines);
        }
    });
}

// ---- the window manager and handles

TEST_F(DebugUiPlayer, HandlesAreEqualByIdentityAcrossFrames) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    // Each handle is made in a separate call into the player from a freshly built DisplayObject,
    // so equality has to come from the object behind it.
    auto first =
        in_player([&](UpdateContext& c) { return DisplayObjectHandle(c.gc(), DisplayObject(c.stage)); });
    auto second =
        in_player([&](UpdateContext& c) { return DisplayObjectHandle(c.gc(), DisplayObject(c.stage)); });
    auto root =
        in_player([&](UpdateContext& c) { return DisplayObjectHandle(c.gc(), c.stage->root_clip()); });
    EXPECT_EQ(first, second);
    // Windows are looked up by handle, so equal handles must also hash alike, or one object could
    // get two windows.
    EXPECT_EQ(HandleHash()(first), HandleHash()(second));
    EXPECT_FALSE(first == root);

    // Two requests for one object in one frame leave one window in its default state.
    in_player([&](UpdateContext& c) {
        ui_->handle_message(c, Message::open(first));
        // A visible change to the first window's state makes it possible to see that the second
        // request replaced that state and did not just leave the window open.
        ui_->display_objects_mut().begin()->second.debug_rect_visible = true;
        ui_->handle_message(c, Message::open(second));
    });
    ASSERT_EQ(ui_->display_objects().size(), 1u);
    EXPECT_FALSE(ui_->display_objects().begin()->second.debug_rect_visible);
    EXPECT_EQ(ui_->display_objects().begin()->first.identity(), first.identity());
}

TEST_F(DebugUiPlayer, EveryMenuRequestOpensItsWindow) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    using K = Message::Kind;
    for (K k : {K::OpenStage, K::OpenRootMovie, K::OpenMovieList, K::OpenDomainList, K::SearchDisplayObjects,
                K::OpenRootMovieClip})
        ui_->queue_message(Message::plain(k));
    frame();
    // The last request opens a window only if the root is a movie clip, so the counts below depend
    // on the kind of root the movie has.
    const bool root_is_clip = in_player(
        [&](UpdateContext& c) { return c.stage->root_clip().kind() == DisplayObjectKind::MovieClip; });
    EXPECT_EQ(ui_->display_objects().size(), root_is_clip ? 2u : 1u);  // the stage, the root clip
    EXPECT_EQ(ui_->movies().size(), 1u);
    EXPECT_TRUE(ui_->movie_list());
    EXPECT_TRUE(ui_->domain_list());
    EXPECT_TRUE(ui_->display_object_search_open());
    if (root_is_clip) {
        size_t kind_panels = 0;
        for (const auto& [h, w] : ui_->display_objects())
            kind_panels += w.open_panel == DisplayObjectWindow::Panel::Kind ? 1 : 0;
        // The root clip's window opens on the panel for its kind, while the stage's window does
        // not.
        EXPECT_EQ(kind_panels, 1u);
    }
    for (int i = 0; i < 3; ++i) frame();  // every window draws without trouble
    // Each window records its rectangle under its title while a recorder is set.
    std::vector<gui_widgets::WidgetRecord> records;
    // The recorder is a plain pointer to a local vector, so it is taken away again right after the
    // one frame that should be recorded. A recorder left set would outlive the vector.
    set_window_recorder(&records);
    frame();
    set_window_recorder(nullptr);
    std::map<std::string, gui_widgets::WidgetRecord> windows;
    for (const auto& r : records) windows[r.label] = r;
    for (const char* title : {"window:Known Movie List", "window:Domain List"}) {
        ASSERT_TRUE(windows.count(title)) << title;
        EXPECT_GT(windows[title].max.x, windows[title].min.x);
        EXPECT_GT(windows[title].max.y, windows[title].min.y);
    }
    size_t recorded = 0;
    for (const auto& r : records) recorded += r.label.starts_with("window:") ? 1 : 0;
    // The stage, the root clip, the movie, the two lists; the picker records nothing.
    EXPECT_EQ(recorded, (root_is_clip ? 2u : 1u) + 3u);
    frame();
    // Asking again for the movie list while it is open empties its search.
    ui_->movie_list_mut()->search = "abc";
    ui_->queue_message(Message::plain(K::OpenMovieList));
    frame();
    EXPECT_EQ(ui_->movie_list()->search, "");
}

TEST_F(DebugUiPlayer, AClosedDomainWindowLetsTheDomainBeCollected) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    auto count_children = [&] {
        return in_player([&](UpdateContext& c) {
            return live_child_domains(c.gc(), c.avm2->playerglobals_domain).size();
        });
    };
    const size_t before = count_children();
    in_player([&](UpdateContext& c) {
        // The only lasting reference to the new domain is the handle in its window, because the
        // local one ends with this call.
        auto child = vindle::avm2::Domain::movie_domain(c.gc(), c.avm2->playerglobals_domain);
        ui_->handle_message(c, Message::open(DomainHandle(c.gc(), child)));
    });
    ASSERT_EQ(count_children(), before + 1);
    frame();
    // The collection has to run before each count: a domain that nothing holds remains listed
    // until it is collected.
    full_collection();
    EXPECT_EQ(count_children(), before + 1);  // held by its window
    ui_->domains_mut().clear();               // the user closed the window
    full_collection();
    // Back to the first count, so neither the parent's list of children nor the closed window
    // keeps the domain alive.
    EXPECT_EQ(count_children(), before);
}

TEST_F(DebugUiPlayer, HighlightedObjectsAreOutlinedInTheirColourAndHoveredOnesInRed) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    ui_->queue_message(Message::plain(Message::Kind::OpenRootMovieClip));
    frame();
    ASSERT_EQ(ui_->display_objects().size(), 1u);
    // This reference is used across the frames below, so the window has to stay open until the end
    // of the test.
    auto& window = ui_->display_objects_mut().begin()->second;
    window.debug_rect_color = {0.0f, 0.39f, 0.0f};
    // Runs the drawing of the outlines into an empty command list and picks out the rectangles,
    // leaving aside commands of other kinds.
    auto rects = [&] {
        std::vector<render::DrawRect> out;
        in_player([&](UpdateContext& c) {
            RenderContext rc;
            rc.gc_context = &c.gc();
            ui_->draw_debug_rects(rc, render::Matrix::identity());
            for (const render::Command& cmd : rc.commands.commands)
                if (const auto* r = std::get_if<render::DrawRect>(&cmd.value)) out.push_back(*r);
        });
        return out;
    };
    EXPECT_TRUE(rects().empty());  // nothing highlighted yet
    window.debug_rect_visible = true;
    auto shown = rects();
    // The outline is not a command of its own but four filled rectangles, one for each side. Their
    // green is 0.39 * 255 = 99.45, cut to 99.
    ASSERT_EQ(shown.size(), 4u);  // four bars
    for (const auto& r : shown) EXPECT_EQ(r.color, (render::Color{0, 99, 0, 255}));
    window.debug_rect_visible = false;
    // The hover works by itself: the outline appears although the window's own highlight has just
    // been switched off, and in red instead of the chosen colour.
    in_player([&](UpdateContext& c) { window.hovered_debug_rect.emplace(c.gc(), c.stage->root_clip()); });
    shown = rects();
    ASSERT_EQ(shown.size(), 4u);
    for (const auto& r : shown) EXPECT_EQ(r.color, (render::Color{255, 0, 0, 255}));
    // Drawing the window again clears the hover: the pointer is over none of its buttons.
    frame();
    EXPECT_TRUE(rects().empty());
}

// ---- the domain tree

TEST_F(DebugUiPlayer, DomainTreeFindsPackageClassesAndSortsByCodeUnit) {
    REQUIRE_HAXE_MOVIE();
    start(haxe_movie());
    in_player([&](UpdateContext& c) {
        const auto top = c.avm2->playerglobals_domain;
        // The whole list is sorted by local name, capitals first.
        const auto all = class_entries(top, "");
        ASSERT_FALSE(all.empty());
        // In the unfiltered list a position is simply the index, which is what lets the filtered
        // entries below be looked up in it.
        for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].position, i);
        for (size_t i = 1; i < all.size(); ++i) {
            // UTF-8 byte order is code-unit order for these ASCII names.
            EXPECT_LE(all[i - 1].local_name, all[i].local_name);
        }
        // The search keeps the positions of the full list.
        const auto sprites = class_entries(top, "sprite");
        bool found = false;
        for (const ClassEntry& e : sprites) {
            EXPECT_NE(ascii_lower(e.text).find("sprite"), std::string::npos) << e.text;
            // An entry found by search carries its place in the full list, not its place among the
            // hits.
            EXPECT_EQ(all[e.position].text, e.text);
            found |= e.text == "flash.display.Sprite";
        }
        EXPECT_TRUE(found);
        EXPECT_TRUE(class_entries(top, "no class has this name").empty());

        // The movie's classes sit in a domain below; "HERO" finds game.model.Hero.
        std::vector<std::string> heroes;
        // A std::function, since the lambda calls itself for the child domains. It visits the
        // whole tree, as the movie's domain need not be a direct child.
        std::function<void(gc::Gc<vindle::avm2::DomainData>)> walk = [&](gc::Gc<vindle::avm2::DomainData> d) {
            // The search text is folded by the caller before it is passed on, so that "HERO" can
            // match the class name whatever its case.
            for (const ClassEntry& e : class_entries(d, ascii_lower("HERO"))) heroes.push_back(e.text);
            for (auto child : live_child_domains(c.gc(), d)) walk(child);
        };
        walk(top);
        // A single entry for the whole tree also shows that a class is listed under one domain
        // only and not again under others.
        EXPECT_EQ(heroes, std::vector<std::string>{"game.model.Hero"});
    });
}

}  // namespace
}  // namespace vindle::debug_ui
