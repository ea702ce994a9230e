/*
 * Runs the desktop's file dialogs without a window, from a plain pick up to the open and save
 * dialogs a movie asks for. A scripted host stands in for the native dialogs: the test sets its
 * answer first, the picker calls it, and the recorded titles, filters and starting folders are
 * checked afterwards. What the picker sends to the event loop lands in a queue that the test
 * drains itself. A folder that leaves the choice open puts a ShowDialog event there, and the test
 * plays the user by answering its configuration. Files on disk come from a temporary tree that
 * lasts as long as its fixture.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "base/task.hpp"
#include "desktop/backends/ui.hpp"
#include "desktop/gui/dialogs/open_dialog.hpp"
#include "desktop/gui/file_picker.hpp"
#include "desktop/settings/cli.hpp"

namespace vindle::desktop::gui {
namespace {

// Each dialog method goes through record(), so index n in titles, filters and starts belongs to
// the same call. Dialogs that take no filters push an empty list to keep the three in step.
class ScriptedHost final : public DialogHost {
public:
    // Given to each single-path dialog until a test changes it; nullopt plays a cancel.
    std::optional<fs::path> answer;
    std::vector<std::string> titles;
    std::vector<std::vector<Filter>> filters;
    std::vector<std::optional<fs::path>> starts;
    std::function<void()> while_open;  // runs while the dialog is "open"
    std::optional<fs::path> open_file(const std::string& title, const std::vector<Filter>& f,
                                      const std::optional<fs::path>& start) override {
        return record(title, f, start);
    }
    std::optional<fs::path> open_folder(const std::string& title,
                                        const std::optional<fs::path>& start) override {
        return record(title, {}, start);
    }
    std::optional<fs::path> save_file(const std::string& title, const std::string& name,
                                      const std::optional<fs::path>& start) override {
        // Grows on saves only, so its indices match those of titles only while no other kind of
        // dialog was opened.
        suggested.push_back(name);
        return record(title, {}, start);
    }
    // The answer of open_files alone. That method drops what record() returns, so a test for
    // several files sets this field and not answer.
    std::optional<std::vector<fs::path>> several;
    std::vector<std::string> suggested;
    std::optional<std::vector<fs::path>> open_files(const std::string& title, const std::vector<Filter>& f,
                                                    const std::optional<fs::path>& start) override {
        record(title, f, start);
        return several;
    }

private:
    std::optional<fs::path> record(const std::string& title, const std::vector<Filter>& f,
                                   const std::optional<fs::path>& start) {
        titles.push_back(title);
        filters.push_back(f);
        starts.push_back(start);
        // The hook runs after the call is recorded and before answer is read, so it can look at
        // the picker in mid-dialog and still change what this dialog returns.
        if (while_open) while_open();
        return answer;
    }
};

// A scratch folder that removes itself. The process id keeps test processes running side by side
// apart, and the counter keeps trees of one process apart: process 4711 gets vindle-picker-4711-0,
// then vindle-picker-4711-1.
struct Tree {
    fs::path root;
    Tree() {
        root = fs::temp_directory_path() /
               ("vindle-picker-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(root);
    }
    ~Tree() {
        std::error_code ec;
        // The overload with an error code does not throw when removal fails; an exception leaving
        // a destructor would end the whole test process.
        fs::remove_all(root, ec);
    }
    // Makes missing parent folders and a one-byte file. The stream is a temporary that closes at
    // the end of its statement, so the byte is written before the path is returned. The content is
    // no real movie, so these files suit only code that goes by name and place.
    fs::path file(const std::string& rel) {
        fs::path p = root / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        return p;
    }
    static inline int counter = 0;
};

// Tells "no answer yet" from "answered with nothing": called stays false while a choice is
// pending, and called with an empty value is a cancel or a refused path. The pair holds the picked
// folder first, then the content found in it.
struct Picked {
    bool called = false;
    std::optional<std::pair<fs::path, fs::path>> value;
};

// Members are built in the order they are declared, and picker is given queue and host, so it has
// to stay below both.
struct PickerRun {
    std::shared_ptr<EventQueue> queue = std::make_shared<EventQueue>([] { return true; });
    std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>();
    FilePicker picker{nullptr, EventLoopProxy(queue), host};
    Picked pick() {
        Picked out;
        picker.pick_vindle_directory_and_content(std::nullopt, [&](auto v) {
            out.called = true;
            out.value = std::move(v);
        });
        return out;
    }
    // Empties the queue and throws away events of other kinds, so it finds a given dialog once;
    // calling it again gives nullptr unless a new one was posted.
    std::shared_ptr<SelectPathDialogConfiguration> asked() {
        for (auto& e : queue->take_all())
            if (e.kind == VindleEventKind::ShowDialog)
                return std::any_cast<std::shared_ptr<SelectPathDialogConfiguration>>(e.payload);
        return nullptr;
    }
};

TEST(FilePickerTest, FileDialogTitleAndFilters) {
    PickerRun run;
    run.host->answer = fs::path("/tmp/movie.swf");
    EXPECT_EQ(run.picker.pick_vindle_file(fs::path("/tmp")), fs::path("/tmp/movie.swf"));
    ASSERT_EQ(run.host->titles.size(), 1u);
    EXPECT_EQ(run.host->titles[0], "Open a single file");
    // A reference into filters, which the second pick further down makes grow and can leave
    // dangling. Checks on f have to stay above that pick.
    const auto& f = run.host->filters[0];
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].name, "All Supported Files");
    EXPECT_EQ(f[0].extensions, (std::vector<std::string>{"swf", "spl", "vndl"}));
    EXPECT_EQ(f[3].name, "Vindle Bundle (*.vndl)");
    EXPECT_EQ(f[4].extensions, (std::vector<std::string>{"*"}));
    EXPECT_EQ(run.host->starts[0], fs::path("/tmp"));
    // An empty starting folder counts as none; a cancel gives nothing.
    run.host->answer.reset();
    EXPECT_EQ(run.picker.pick_vindle_file(fs::path()), std::nullopt);
    EXPECT_EQ(run.host->starts[1], std::nullopt);
}

TEST(FilePickerTest, FolderContent) {
    // Exactly one .swf at any depth is taken without a question, while none or two make the picker
    // ask. MOVIE.SWF alone still asks, so the extension is matched by case. With
    // vindle-bundle.toml present the folder itself is the content, although content/x.swf would
    // otherwise count as the single movie.
    struct Case {
        std::vector<std::string> files;
        bool asks;
        // Read only in the rows that do not ask.
        std::string root;  // relative; "." for the folder itself
    } cases[] = {
        {{"a/b/c/only.swf", "a/readme.txt"}, false, "a/b/c/only.swf"},
        {{"one.swf", "sub/two.swf"}, true, ""},
        {{"MOVIE.SWF"}, true, ""},
        {{}, true, ""},
        {{"vindle-bundle.toml", "content/x.swf"}, false, "."},
    };
    for (const auto& c : cases) {
        Tree tree;
        for (const auto& f : c.files) tree.file(f);
        PickerRun run;
        run.host->answer = tree.root;
        auto picked = run.pick();
        auto asked = run.asked();
        EXPECT_EQ(asked != nullptr, c.asks) << c.files.size();
        if (!c.asks) {
            ASSERT_TRUE(picked.called);
            ASSERT_TRUE(picked.value);
            EXPECT_EQ(picked.value->first, tree.root);
            // Paths compare element by element, so tree.root / "." would differ from tree.root;
            // the dot is therefore turned into the bare folder here.
            EXPECT_EQ(picked.value->second, c.root == "." ? tree.root : tree.root / c.root);
            continue;
        }
        // Posting the dialog does not finish the pick: the callback waits for the answer.
        EXPECT_FALSE(picked.called);
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->title, "Select Root Movie");
        EXPECT_EQ(asked->button, "Select");
        EXPECT_EQ(asked->extension, "swf");
        EXPECT_EQ(asked->folder, tree.root);
        asked->answer(tree.root / "chosen.swf");
        ASSERT_TRUE(picked.called);
        ASSERT_TRUE(picked.value);
        EXPECT_EQ(picked.value->second, tree.root / "chosen.swf");
    }
}

TEST(FilePickerTest, SelectedOutsideOrCancelledGivesNothing) {
    for (bool outside : {true, false}) {
        // The tree stays empty, so there is no movie to take and the picker has to ask.
        Tree tree;
        PickerRun run;
        run.host->answer = tree.root;
        auto picked = run.pick();
        auto asked = run.asked();
        ASSERT_TRUE(asked);
        if (outside) {
            // Only the place of this path matters: it is not below the picked folder, so the pick
            // ends like a cancel, with the callback run and no value.
            asked->answer(fs::path("/etc/passwd"));
        } else {
            asked->answer(std::nullopt);
        }
        EXPECT_TRUE(picked.called);
        EXPECT_FALSE(picked.value);
        asked->answer(tree.root / "late.swf");  // answered once only
        EXPECT_FALSE(picked.value);
    }
}

TEST(FilePickerTest, SymlinkLoopIsNotFollowed) {
    Tree tree;
    tree.file("deep/movie.swf");
    // Leads from deep back up to the root. A walk that followed it would meet the same movie again
    // as deep/loop/deep/movie.swf, and so on without end.
    fs::create_directory_symlink(tree.root, tree.root / "deep" / "loop");
    // A link to the one real movie. If it were counted, the folder would hold two movies and the
    // user would be asked to choose between a file and itself.
    fs::create_symlink(tree.root / "deep" / "movie.swf", tree.root / "link.swf");
    auto found = find_root_movies(tree.root);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], tree.root / "deep" / "movie.swf");
}

TEST(FilePickerTest, BusyFlagRefusesASecondDialog) {
    PickerRun run;
    run.host->answer = fs::path("/tmp/a.swf");
    // Starts with a value on purpose: finding nullopt later proves that the nested pick ran and
    // was refused, which an empty start could not show.
    std::optional<fs::path> nested = fs::path("unset");
    run.host->while_open = [&] {
        EXPECT_TRUE(run.picker.busy());
        run.host->while_open = nullptr;
        nested = run.picker.pick_vindle_file(std::nullopt);
    };
    EXPECT_EQ(run.picker.pick_vindle_file(std::nullopt), fs::path("/tmp/a.swf"));
    EXPECT_EQ(nested, std::nullopt);
    // One title means the refused pick never got as far as the host.
    EXPECT_EQ(run.host->titles.size(), 1u);
    EXPECT_FALSE(run.picker.busy());
}

// File > Open File / Open Folder: what reaches the loop as OpenMovie.
TEST(FilePickerTest, PickAndOpenSendsTheContentWithTheOptions) {
    Tree tree;
    // The blank in "a b" checks the escaping: the URL sent has to read games/a%20b/m.swf.
    const fs::path movie = tree.file("games/a b/m.swf");
    const fs::path lone = tree.file("solo/deep/only.swf");
    tree.file("two/x.swf");
    tree.file("two/y.swf");
    // The solo folder holds one movie and is sent at once; two holds x.swf and y.swf, so its rows
    // go through the select-path dialog and use chosen.
    struct Case {
        const char* name;
        bool folder;
        std::optional<fs::path> answer;  // of the native dialog
        std::optional<fs::path> chosen;  // in the select-path dialog, when asked
        std::optional<std::string> url;  // of the OpenMovie sent; none: nothing sent
        // The folder that was picked; opening a single file leaves it empty.
        std::optional<fs::path> root;
    } cases[] = {
        {"file", false, movie, {}, "file://" + tree.root.string() + "/games/a%20b/m.swf", {}},
        {"file cancelled", false, {}, {}, {}, {}},
        {"relative path", false, fs::path("games/m.swf"), {}, {}, {}},
        {"folder with one movie",
         true,
         tree.root / "solo",
         {},
         "file://" + lone.string(),
         tree.root / "solo"},
        {"folder, movie selected", true, tree.root / "two", tree.root / "two/y.swf",
         "file://" + tree.root.string() + "/two/y.swf", tree.root / "two"},
        {"folder, selection cancelled", true, tree.root / "two", {}, {}, {}},
        {"folder cancelled", true, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        PickerRun run;
        run.host->answer = c.answer;
        LaunchOptions options;
        // Marks the options, so that the last checks can tell they travelled with the movie.
        options.title = "kept";
        options.companion_beside = true;
        pick_and_open_movie(run.picker, EventLoopProxy(run.queue), options, c.folder);
        std::vector<VindleEvent> events;
        for (auto& e : run.queue->take_all()) events.push_back(std::move(e));
        // The select-path dialog answers later, through its configuration.
        if (!events.empty() && events[0].kind == VindleEventKind::ShowDialog) {
            auto config = std::any_cast<std::shared_ptr<SelectPathDialogConfiguration>>(events[0].payload);
            config->answer(c.chosen);
            // Drops the ShowDialog event, so that the count below covers only what the answer
            // caused.
            events.clear();
            for (auto& e : run.queue->take_all()) events.push_back(std::move(e));
        }
        // Cancels end here, and so does the relative path: games/m.swf is refused without any
        // event reaching the loop.
        if (!c.url) {
            EXPECT_TRUE(events.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << c.name;
        ASSERT_EQ(events[0].kind, VindleEventKind::OpenMovie) << c.name;
        auto request = std::any_cast<std::shared_ptr<OpenMovieRequest>>(events[0].payload);
        EXPECT_EQ(request->content.url.as_str(), *c.url) << c.name;
        EXPECT_EQ(request->content.root_content_path, c.root) << c.name;
        EXPECT_EQ(request->options.title, std::optional<std::string>("kept")) << c.name;
        EXPECT_TRUE(request->options.companion_beside) << c.name;
    }
}

TEST(FilePickerTest, LiesInside) {
    EXPECT_TRUE(lies_inside("/a/b/c.swf", "/a/b"));
    // A trailing slash gives the folder path an extra empty element, which must not spoil the
    // match.
    EXPECT_TRUE(lies_inside("/a/b/c.swf", "/a/b/"));
    // As plain text "/a/bc/c.swf" does begin with "/a/b". Only a comparison of whole elements, bc
    // against b, tells that it lies elsewhere.
    EXPECT_FALSE(lies_inside("/a/bc/c.swf", "/a/b"));
    EXPECT_FALSE(lies_inside("/x/c.swf", "/a/b"));
}

TEST(PathOrUrlFieldTest, Edits) {
    Tree tree;
    fs::path movie = tree.file("games/movie.swf");
    PathOrUrlField field(std::nullopt, LocalizableText::id("open-dialog-path"), nullptr);
    EXPECT_EQ(field.value().representation, "");
    EXPECT_FALSE(field.result());
    field.apply_edit("https://example.org/game.swf");
    EXPECT_EQ(field.value().representation, "https://example.org/game.swf");
    ASSERT_TRUE(field.result());
    EXPECT_EQ(field.result()->url.as_str(), "https://example.org/game.swf");
    // Text that leads to no content stays as typed, but the result of the earlier URL does not
    // survive it.
    field.apply_edit("word");
    EXPECT_EQ(field.value().representation, "word");
    EXPECT_FALSE(field.result());
    // An accepted path is shortened to its last element for display, while the result is a file
    // URL.
    field.apply_edit(movie.string());
    EXPECT_EQ(field.value().representation, "movie.swf");
    ASSERT_TRUE(field.result());
    EXPECT_EQ(field.result()->url.scheme(), "file");
}

TEST(PathOrUrlFieldTest, DefaultFileContentAndPickers) {
    Tree tree;
    fs::path movie = tree.file("games/movie.swf");
    auto content = frontend_utils::ContentDescriptor::new_local(movie);
    ASSERT_TRUE(content);
    auto queue = std::make_shared<EventQueue>([] { return true; });
    auto host = std::make_shared<ScriptedHost>();
    auto picker = std::make_shared<FilePicker>(nullptr, EventLoopProxy(queue), host);
    PathOrUrlField field(content, LocalizableText::literal("hint"), picker);
    // Content given at construction is shown with its full path, unlike a later pick, which shows
    // just next.swf.
    EXPECT_EQ(field.value().representation, movie.string());
    EXPECT_EQ(field.starting_directory(), movie.parent_path());
    host->answer = tree.file("other/next.swf");
    field.open_file_clicked();
    // The dialog starts beside the current content: games/movie.swf makes it open in games.
    EXPECT_EQ(host->starts.back(), movie.parent_path());
    EXPECT_EQ(field.value().representation, "next.swf");
    // This folder holds only next.swf, so the pick is settled without a question and the field can
    // be read right after the click.
    host->answer = tree.root / "other";
    field.open_folder_clicked();
    EXPECT_EQ(field.value().representation, "other");
    ASSERT_TRUE(field.result());
    EXPECT_EQ(field.result()->root_content_path, tree.root / "other");
}

TEST(PathOrUrlFieldTest, Representation) {
    EXPECT_EQ(PathOrUrlFieldValue::path_to_representation("/a/b/movie.swf"), "movie.swf");
    // The root has no last element to show, so the whole path is kept; the same goes for a path
    // ending in "..".
    EXPECT_EQ(PathOrUrlFieldValue::path_to_representation("/"), "/");
    EXPECT_EQ(PathOrUrlFieldValue::path_to_representation("/a/.."), "/a/..");
    // The byte ff can never occur in UTF-8. It is shown as U+FFFD, whose UTF-8 form is the three
    // bytes EF BF BD.
    EXPECT_EQ(PathOrUrlFieldValue::path_to_representation(std::string("/a/b\xff.swf")), "b\xEF\xBF\xBD.swf");
}

}  // namespace
}  // namespace vindle::desktop::gui

#include "desktop/gui/vindle_gui.hpp"

namespace vindle::desktop::gui {
namespace {

TEST(SaveRequestTest, WritesWhereTheUserChose) {
    Tree tree;
    // 17 bytes, longer than the 3 to be saved, so a size of 3 proves that the old file was cut and
    // not just overwritten at its start.
    std::ofstream(tree.root / "old.bin") << "previous contents";
    auto queue = std::make_shared<EventQueue>([] { return true; });
    auto host = std::make_shared<ScriptedHost>();
    FilePicker picker(nullptr, EventLoopProxy(queue), host);
    SaveRequest request{"dump.bin", {1, 2, 3}};
    host->answer = tree.root / "old.bin";
    EXPECT_TRUE(save_with_dialog(picker, request));
    EXPECT_EQ(fs::file_size(tree.root / "old.bin"), 3u);  // replaced
    host->answer.reset();
    EXPECT_FALSE(save_with_dialog(picker, request));  // cancelled: nothing written
    // The parent folder does not exist, and saving must not create it. The caller gets the same
    // false as for a cancel.
    host->answer = tree.root / "missing-folder" / "x.bin";
    EXPECT_FALSE(save_with_dialog(picker, request));  // logged
    EXPECT_FALSE(fs::exists(tree.root / "missing-folder"));
}

// ---- the movies' file dialogs through the desktop's UI backend

template <class T>
T run_to_end(Task<T> task) {
    LocalExecutor executor;
    std::optional<T> out;
    // Task and result are handed over as parameters, not captured: the closure is a temporary that
    // dies with this statement, while parameters are kept in the coroutine's own frame until it
    // ends.
    executor.spawn([](Task<T> t, std::optional<T>& o) -> Task<void> { o.emplace(co_await std::move(t)); }(
                                                          std::move(task), out));
    executor.run_until_idle();
    // Needs a task that can finish without outside help, because out has to be filled by the time
    // the executor goes idle.
    return std::move(*out);
}

// The desktop backend with a scripted host behind its picker. The picker is shared with the
// backend, so a test can watch or set the busy state that the backend goes by.
struct MovieDialogs {
    Tree t;
    std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>();
    std::shared_ptr<EventQueue> queue = std::make_shared<EventQueue>([] { return true; });
    std::shared_ptr<FilePicker> picker = std::make_shared<FilePicker>(nullptr, EventLoopProxy(queue), host);
    std::unique_ptr<DesktopUiBackend> ui;
    MovieDialogs() {
        // Points the configuration into the scratch tree, which keeps the preferences of whoever
        // runs the tests out of it.
        std::vector<std::string> args{"vindle", "--config", (t.root / "config").string()};
        auto opt = parse_command_line(args);
        auto prefs = GlobalPreferences::load(std::move(*opt));
        ui = std::make_unique<DesktopUiBackend>(nullptr, EventLoopProxy(queue),
                                                std::make_shared<FontDatabase>(), std::move(*prefs), true,
                                                std::nullopt, picker);
    }
};

TEST(MovieFileDialogs, OpenReadsTheChosenFileWhenTheTaskRuns) {
    MovieDialogs d;
    std::ofstream(d.t.root / "photo.png") << "PNG!";
    d.host->answer = d.t.root / "photo.png";
    auto dialog = d.ui->display_file_open_dialog(
        {{"Images", "*.png; *.jpg", std::nullopt}, {"None", ";", std::nullopt}});
    ASSERT_TRUE(dialog.has_value());
    // Nothing is shown until the task runs, and the picker is busy meanwhile.
    EXPECT_TRUE(d.host->titles.empty());
    EXPECT_TRUE(d.picker->busy());
    // Refused when the dialog is asked for, not when it runs: the first request took the picker
    // although its task has not started.
    EXPECT_FALSE(d.ui->display_file_save_dialog("x", "y").has_value());
    FileDialogResult r = run_to_end(std::move(*dialog));
    EXPECT_FALSE(d.picker->busy());
    // The result has two levels: the outer one tells whether the dialog worked, the inner pointer
    // whether a file was chosen.
    ASSERT_TRUE(r.has_value());
    ASSERT_NE(*r, nullptr);
    EXPECT_EQ((*r)->file_name(), "photo.png");
    EXPECT_EQ((*r)->size(), 4u);
    ASSERT_EQ(d.host->filters.size(), 1u);
    ASSERT_EQ(d.host->filters[0].size(), 1u);  // a filter without extensions is left out
    EXPECT_EQ(d.host->filters[0][0].name, "Images");
    // "*.png; *.jpg" is split at the semicolon, and each part loses its blanks and the leading
    // "*.".
    EXPECT_EQ(d.host->filters[0][0].extensions, (std::vector<std::string>{"png", "jpg"}));
}

TEST(MovieFileDialogs, CancelsAndSeveralFiles) {
    MovieDialogs d;
    // Each dialog runs to its end before the next is requested. One left pending would keep the
    // picker busy, and the next call would hold no task to move out.
    auto cancelled = run_to_end(std::move(*d.ui->display_file_open_dialog({})));
    ASSERT_TRUE(cancelled.has_value());
    // A cancel is a success that carries a null pointer, not an error.
    EXPECT_EQ(*cancelled, nullptr);
    // A cancelled multiple-file dialog answers nothing, not an empty list.
    auto none = run_to_end(std::move(*d.ui->display_file_open_dialog_multiple({})));
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    std::ofstream(d.t.root / "a.txt") << "a";
    std::ofstream(d.t.root / "b.txt") << "bb";
    // Listed as b before a, with 2 bytes and 1 byte, so the checks below show that the user's
    // order is kept and nothing is sorted.
    d.host->several = std::vector<fs::path>{d.t.root / "b.txt", d.t.root / "a.txt"};
    auto two = run_to_end(std::move(*d.ui->display_file_open_dialog_multiple({})));
    ASSERT_TRUE(two.has_value() && two->has_value());
    ASSERT_EQ((*two)->size(), 2u);
    EXPECT_EQ((**two)[0]->file_name(), "b.txt");
    EXPECT_EQ((**two)[1]->size(), 1u);
}

TEST(MovieFileDialogs, SaveOffersTheNameAndTitleAndMayNameANewFile) {
    MovieDialogs d;
    d.host->answer = d.t.root / "new.bin";
    auto r = run_to_end(
        std::move(*d.ui->display_file_save_dialog("report.pdf", "Select location for download from a.b")));
    // The suggested name only goes to the host; the file's name comes from the path the user
    // answered with.
    EXPECT_EQ(d.host->suggested, (std::vector<std::string>{"report.pdf"}));
    EXPECT_EQ(d.host->titles, (std::vector<std::string>{"Select location for download from a.b"}));
    ASSERT_TRUE(r.has_value() && *r != nullptr);
    EXPECT_EQ((*r)->file_name(), "new.bin");
    // Nothing exists at new.bin yet, so the selection has a name but no size.
    EXPECT_EQ((*r)->size(), std::nullopt);
}

TEST(MovieFileDialogs, BusyPickerOrNoPickerOpensNothing) {
    MovieDialogs d;
    // Setting the flag by hand looks to the backend like a dialog that is already open.
    d.picker->dialog_flag().store(true);
    EXPECT_FALSE(d.ui->display_file_open_dialog({}).has_value());
    EXPECT_FALSE(d.ui->display_file_open_dialog_multiple({}).has_value());
    d.picker->dialog_flag().store(false);
    {
        // A dialog dropped before it ran frees the picker.
        auto dropped = d.ui->display_file_open_dialog({});
        EXPECT_TRUE(d.picker->busy());
    }
    EXPECT_FALSE(d.picker->busy());
    // Neither the refused dialogs nor the dropped one reached the host.
    EXPECT_TRUE(d.host->titles.empty());
}

}  // namespace
}  // namespace vindle::desktop::gui
