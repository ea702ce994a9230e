// File dialogs: upload bodies (split again by python3's email parser), the
// boundary search, the download dialog's name and title, files on disk as
// selections and their writers, and the scripted dialog host.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/unprivileged.hpp"
#include "core/loader/file_dialog.hpp"

using namespace vindle;
using namespace vindle::loader;

namespace {

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::string text_of(std::span<const uint8_t> b) { return {b.begin(), b.end()}; }
std::string text_of(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }
std::string upload_body_text(const RequestBody& b) { return text_of(b.bytes()); }
// The shared owner lets a test compare addresses later and see whether the body copied the bytes.
std::shared_ptr<const std::vector<uint8_t>> shared_upload_bytes(std::string_view s) {
    return std::make_shared<const std::vector<uint8_t>>(bytes_of(s));
}

// Binary mode keeps line ends as they are. A file that can't be opened reads as an empty string,
// just like an empty one.
std::string file_dialog_read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& p, std::string_view text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, and
    // callers can read the file at once. An existing file is replaced.
    std::ofstream(p, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A fresh folder for one test, deleted with everything in it when the object goes out of scope.
// Declare it before whatever uses files inside it.
class TempDir {
public:
    TempDir() {
        // The counter keeps folders apart within one process, and the process id keeps apart test
        // processes running at the same time.
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("vindle-file-dialog-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        // A test may leave the folder read-only, and entries of such a folder can't be deleted, so
        // the owner's rights come back first. The error_code forms keep the destructor from
        // throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The parts of a body as python3's email parser reads them (see split_form.py).
std::string split_by_email_parser(const std::vector<uint8_t>& body) {
    // The body reaches the script through a file, so its NUL bytes and line breaks never touch the
    // command line. The folder lasts until the function returns, after the script has ended.
    TempDir dir;
    write_file(dir / "body", text_of(body));
    // The content type stands in single quotes so that the shell passes it on as one argument.
    const std::string cmd = "python3 " + std::string(VINDLE_SOURCE_DIR) +
                            "/core/tests/fixtures/upload/split_form.py " + (dir / "body").string() + " '" +
                            std::string(UPLOAD_CONTENT_TYPE) + "'";
    std::string out;
    // If the shell can't be started the result stays empty, which then fails the caller's
    // comparison. A script that exits with an error is reported by the pclose check.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        EXPECT_EQ(pclose(p), 0);
    }
    return out;
}

std::string hex(std::string_view s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned because a plain char may be negative for bytes from 0x80 up,
    // which would index outside the digits. For example 'x' is 0x78 and becomes "78".
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    // Empty input becomes "-", so that an empty value still fills its place in the line that the
    // script prints.
    return out.empty() ? "-" : out;
}

}  // namespace

TEST(UploadBody, MatchesTheFormLineByLine) {
    // Each delimiter has 14 hyphens: the two that multipart syntax puts before a boundary and the
    // 12 that belong to the boundary itself. The closing one has two more at its end.
    const std::string expected =
        "--------------BOUNDARY\r\n"
        "Content-Disposition: form-data; name=\"Filename\"\r\n"
        "\r\n"
        "photo.png\r\n"
        "--------------BOUNDARY\r\n"
        "Content-Disposition: form-data; name=\"Filedata\"; filename=\"photo.png\"\r\n"
        "Content-Type: application/octet-stream\r\n"
        "\r\n"
        "abc\r\n"
        "--------------BOUNDARY\r\n"
        "Content-Disposition: form-data; name=\"Upload\"\r\n"
        "\r\n"
        "Submit Query\r\n"
        "--------------BOUNDARY--\r\n";
    EXPECT_EQ(upload_body_text(upload_body(shared_upload_bytes("abc"), "photo.png")), expected);
    // Twelve hyphens and the eight letters of BOUNDARY.
    EXPECT_EQ(UPLOAD_BOUNDARY.size(), 20u);
    EXPECT_EQ(UPLOAD_CONTENT_TYPE.size(), 50u);
}

// The body is three pieces: the head up to the file's bytes, the file's bytes, and the tail.
// Comparing addresses, not contents, is what shows that the middle piece is the caller's own
// vector.
TEST(UploadBody, SharesTheFileBytesInsteadOfCopyingThem) {
    const auto data = shared_upload_bytes(std::string(5000, 'x'));
    const RequestBody body = upload_body(data, "big.bin");
    ASSERT_EQ(body.pieces().size(), 3u);
    EXPECT_EQ(body.pieces()[1].bytes.data(), data->data());
    EXPECT_EQ(body.pieces()[1].bytes.size(), data->size());
    // The piece also holds the shared owner, so the bytes stay alive as long as the body does,
    // even if the caller drops its pointer.
    EXPECT_EQ(body.pieces()[1].owner.get(), data.get());
    // Head and tail around it.
    EXPECT_EQ(body.size(), body.pieces()[0].bytes.size() + 5000 + body.pieces()[2].bytes.size());
    // The line break before a delimiter belongs to the delimiter, so it must come from the tail
    // and not count as file data.
    EXPECT_EQ(text_of(body.pieces()[2].bytes).substr(0, 4), "\r\n--");
}

TEST(UploadBody, EmptyFileHasNothingBetweenItsEmptyLineAndTheBoundary) {
    const std::string body = upload_body_text(upload_body({}, "empty.bin"));
    // The first two line breaks end the headers and the third opens the delimiter. One fewer and a
    // parser couldn't tell where the empty content ends.
    EXPECT_NE(body.find("application/octet-stream\r\n\r\n\r\n--------------BOUNDARY\r\n"), std::string::npos);
}

// A parser that shares no code with upload_body() reads the bodies, so a mistake in the format
// can't hide by being made on both sides.
TEST(UploadBody, PythonsEmailParserFindsThreeParts) {
    struct Case {
        std::string name;
        std::string data;
        std::string filename_seen;  // the filename parameter as the parser reads it
    };
    // Names with quotes and line breaks must not end the filename parameter or add headers of
    // their own. The data includes a line that starts like a delimiter and ends in its own line
    // break, which has to survive next to the delimiter's, and a run of NUL bytes.
    const Case cases[] = {
        {"photo.png", "\x89PNG\r\n\x1a\n", "photo.png"},
        {"empty.bin", "", "empty.bin"},
        {"say \"hi\".txt", "x", "say%20%22hi%22.txt"},
        {"two\r\nlines.txt", "data\r\n--not-the-boundary\r\n", "two%0D%0Alines.txt"},
        {"injected\"\r\nContent-Type: text/html\r\n\r\n<b>.txt", "y",
         "injected%22%0D%0AContent-Type:%20text/html%0D%0A%0D%0A<b>.txt"},
        {"caf\xc3\xa9.txt", std::string(1000, '\0'), "caf\xc3\xa9.txt"},
    };
    for (const Case& c : cases) {
        // One line per part: its name, its filename or "-", its type and its content in hex. The
        // Filename and Upload parts send no Content-Type, so the parser reports the default,
        // text/plain. The Filename part carries the name unescaped, hence c.name there and
        // c.filename_seen in the next part.
        const std::string expected = "Filename - text/plain " + hex(c.name) + "\n" + "Filedata " +
                                     c.filename_seen + " application/octet-stream " + hex(c.data) + "\n" +
                                     "Upload - text/plain " + hex("Submit Query") + "\nparts 3 defects 0\n";
        EXPECT_EQ(split_by_email_parser(upload_body(shared_upload_bytes(c.data), c.name).bytes()), expected)
            << c.name;
    }
}

TEST(UploadBoundary, FoundAnywhereOnlyWhole) {
    const std::string b(UPLOAD_BOUNDARY);
    struct Case {
        std::string text;
        bool found;
    };
    // The long runs of hyphens catch a search that restarts in the wrong place after a mismatch:
    // in 100,000 hyphens followed by BOUNDARY only the last 12 hyphens begin a match. Cutting off
    // the last letter or the first hyphen must give no match, and neither must lower case.
    const Case cases[] = {
        {"", false},
        {b, true},
        {"x" + b, true},
        {b + "x", true},
        {std::string(100000, '-') + "BOUNDARY", true},
        {b.substr(0, 19), false},
        {b.substr(1), false},
        {"-----------BOUNDARY", false},  // eleven hyphens
        {"------------boundary", false},
        {std::string(100000, '-') + "BOUNDAR", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contains_upload_boundary(bytes_of(c.text)), c.found) << c.text.size();
}

TEST(FormDataParameter, EscapesQuotesAndLineBreaksOnly) {
    EXPECT_EQ(form_data_parameter("a\"b\rc\nd"), "a%22b%0Dc%0Ad");
    // The percent sign itself isn't escaped, so text that already looks escaped goes through
    // unchanged.
    EXPECT_EQ(form_data_parameter("plain %20 ;'="), "plain %20 ;'=");
    EXPECT_EQ(form_data_parameter(""), "");
}

TEST(DownloadDialog, FileNameAndTitle) {
    struct Case {
        const char* url;
        const char* name;
        const char* title;
    };
    // The name is what follows the last slash of the path, without query or fragment and with its
    // percent escapes left in; a path ending in a slash gives none. The title shows a domain name
    // in lower case, while IP addresses and URLs without a host give the placeholder.
    const Case cases[] = {
        {"http://example.com/files/report.pdf?x=1#top", "report.pdf", "example.com"},
        {"http://example.com/dir/", "", "example.com"},
        {"http://example.com", "", "example.com"},
        {"https://Files.Example.com/a%20b.txt", "a%20b.txt", "files.example.com"},
        {"http://127.0.0.1:8000/x.bin", "x.bin", "<unknown domain>"},
        {"http://[::1]/x.bin", "x.bin", "<unknown domain>"},
        {"file:///tmp/data.bin", "data.bin", "<unknown domain>"},
    };
    for (const Case& c : cases) {
        auto url = url::Url::parse(c.url);
        // An assertion rather than an expectation, because the lines below dereference the result.
        ASSERT_TRUE(url.has_value()) << c.url;
        EXPECT_EQ(download_file_name(*url), c.name) << c.url;
        EXPECT_EQ(download_dialog_title(*url), std::string("Select location for download from ") + c.title)
            << c.url;
    }
}

TEST(PathFileSelection, ReadsFactsAndContents) {
    TempDir dir;
    write_file(dir / "movie.swf", "FWS");
    PathFileSelection s(dir / "movie.swf");
    EXPECT_EQ(s.file_name(), "movie.swf");
    EXPECT_EQ(s.size(), 3u);
    EXPECT_EQ(text_of(s.contents()), "FWS");
    EXPECT_TRUE(s.modification_time().has_value());
    EXPECT_EQ(s.creator(), std::nullopt);
}

// Files read piece by piece come out whole at every size about the pieces'
// edges, and their bytes are handed over without staying behind.
TEST(PathFileSelection, ReadsFilesOfEverySizeWholeAndHandsThemOver) {
    TempDir dir;
    // The sizes sit on and beside 4096 bytes and 256 KiB, and then go well past both, to 600 KiB +
    // 3 and 9 MiB + 5.
    for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{256} << 10,
                        (size_t{256} << 10) + 1, (size_t{600} << 10) + 3, (size_t{9} << 20) + 5}) {
        std::string text(size, '\0');
        // The pattern makes a lost, repeated or swapped block visible: bytes 4096 apart differ by
        // 193 or 194 modulo 251, so no block equals its neighbour.
        for (size_t i = 0; i < size; ++i) text[i] = char((i * 131 + i / 977) % 251);
        write_file(dir / "f.bin", text);
        PathFileSelection s(dir / "f.bin");
        EXPECT_EQ(s.size(), size);
        ASSERT_EQ(s.contents().size(), size);
        // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of data.
        EXPECT_TRUE(text_of(s.contents()) == text) << size;
        const std::vector<uint8_t> taken = s.take_contents();
        EXPECT_TRUE(std::string(taken.begin(), taken.end()) == text) << size;
        // Taking the contents moves them out, and the selection doesn't fetch them again by
        // itself; the refresh below brings them back.
        EXPECT_TRUE(s.contents().empty()) << size;
        s.refresh(false);
        EXPECT_EQ(s.contents().size(), size) << "read again";
    }
}

// A read fills lent storage when the file and its end read fit and fill at
// least half of it, else new memory; either way it keeps none of the lent
// storage, and the bytes are the file's alone.
TEST(PathFileSelection, ReadsIntoLentStorageThatFitsItAndKeepsNoneOfIt) {
    constexpr size_t END = 4096;  // the room of the read that finds the end
    struct Case {
        size_t size, capacity;
        bool reused;
    };
    // Storage is reused when its capacity lies between size + 4096 and twice that, both ends
    // included. For 1000 bytes this is 5096 to 10192, so 5095 and 10193 are refused. For 600 KiB +
    // 3 it starts at 618499, and the 716800 lent here is in range.
    const Case cases[] = {
        {1000, 1000 + END, true},
        {1000, 2 * (1000 + END), true},
        {1000, 2 * (1000 + END) + 1, false},
        {1000, 1000 + END - 1, false},
        {0, END, true},
        {(size_t{600} << 10) + 3, (size_t{700} << 10), true},
        {(size_t{600} << 10) + 3, 0, false},
    };
    TempDir dir;
    // The selection is made before its file exists, and one object serves all cases; the refresh
    // in each round makes it see the file just written.
    PathFileSelection s(dir / "f.bin");
    for (const auto& c : cases) {
        std::string text(c.size, '\0');
        for (size_t i = 0; i < c.size; ++i) text[i] = char((i * 37 + 5) % 253);
        write_file(dir / "f.bin", text);
        std::vector<uint8_t> storage(c.capacity, 0xEE);
        // Moving a vector hands over its buffer without changing the address, so this pointer
        // still identifies the lent storage after the move.
        const uint8_t* place = storage.data();
        s.lend_storage(std::move(storage));
        s.refresh(false);
        EXPECT_TRUE(text_of(s.contents()) == text) << c.size << " in " << c.capacity;
        // With a capacity of 0 nothing was really lent, so the address says nothing and is left
        // out of the check.
        EXPECT_EQ(c.capacity > 0 && s.contents().data() == place, c.reused) << c.size << " in " << c.capacity;
        // Once a read has happened nothing is left to take back, whether the read used the lent
        // storage or turned it down.
        EXPECT_TRUE(s.take_back_storage().empty()) << c.size << " in " << c.capacity;
        (void)s.take_contents();
    }
    // Storage no read used comes back as it was lent.
    std::vector<uint8_t> storage = {1, 2, 3};
    const uint8_t* place = storage.data();
    s.lend_storage(std::move(storage));
    const std::vector<uint8_t> back = s.take_back_storage();
    EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3}));
    // The same address shows that the very buffer came back, not a copy. It is handed back once; a
    // second call gets an empty vector.
    EXPECT_EQ(back.data(), place);
    EXPECT_TRUE(s.take_back_storage().empty());
}

// A file whose size says nothing (the kernel's own files) is read to its end.
TEST(PathFileSelection, ReadsPastASizeOfZero) {
    // Files in /proc report a size of 0 although they have text, so a reader that trusted the size
    // would return nothing. The text varies between runs, so only its shape is checked.
    PathFileSelection s("/proc/self/status");
    EXPECT_EQ(s.size(), 0u);
    const std::string text = text_of(s.contents());
    EXPECT_GT(text.size(), 100u);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(text.rfind("Name:", 0), 0u) << text.substr(0, 20);
    EXPECT_EQ(text.back(), '\n');
}

TEST(PathFileSelection, FileTypeIsTheLastExtension) {
    struct Case {
        const char* name;
        std::optional<std::string> type;
    };
    // The type keeps its dot. A dot that starts the name doesn't begin an extension, so ".profile"
    // has none, while a dot at the end gives "." alone.
    const Case cases[] = {
        {"movie.swf", ".swf"},
        {"archive.tar.gz", ".gz"},
        {".profile", std::nullopt},
        {"README", std::nullopt},
        {"file.", "."},
    };
    // None of these files exist: the type comes from the name without touching the disk.
    for (const Case& c : cases)
        EXPECT_EQ(PathFileSelection(std::string("/nonexistent/") + c.name).file_type(), c.type);
}

TEST(PathFileSelection, NewSavePlaceHasNoFactsButItsName) {
    TempDir dir;
    PathFileSelection s(dir / "new.txt");
    EXPECT_EQ(s.file_name(), "new.txt");
    // No size is different from a size of 0, which an existing empty file has.
    EXPECT_EQ(s.size(), std::nullopt);
    EXPECT_TRUE(s.contents().empty());
}

TEST(PathFileSelection, WriterReplacesTheFileOnlyOnCommit) {
    TempDir dir;
    write_file(dir / "out.bin", "old");
    PathFileSelection s(dir / "out.bin");
    {
        // The writer lives in this inner block so that leaving it destroys the writer without a
        // commit.
        auto w = s.begin_write();
        ASSERT_TRUE(w.has_value());
        ASSERT_TRUE((*w)->write(bytes_of("half")).has_value());
        // Until committed the chosen file keeps its bytes, and one temporary file sits beside it.
        EXPECT_EQ(file_dialog_read_file(dir / "out.bin"), "old");
        // Counts the folder's entries: out.bin and the temporary file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    }
    // Dropped uncommitted: the temporary file is gone, the file unchanged.
    EXPECT_EQ(file_dialog_read_file(dir / "out.bin"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    auto w = s.begin_write();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE((*w)->write(bytes_of("new ")).has_value());
    ASSERT_TRUE((*w)->write(bytes_of("bytes")).has_value());
    ASSERT_TRUE((*w)->commit().has_value());
    EXPECT_EQ(file_dialog_read_file(dir / "out.bin"), "new bytes");
    // The committing writer leaves the selection up to date: the test calls no refresh(), yet gets
    // the new 9 bytes.
    EXPECT_EQ(s.size(), 9u);
    EXPECT_EQ(text_of(s.contents()), "new bytes");
    // Destroying a writer after its commit must neither delete the committed file nor leave a
    // temporary one, so one entry remains.
    w->reset();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Root writes into read-only folders: the case runs as an unprivileged user.
TEST(PathFileSelection, ReadOnlyFolderRefusesWritesAndKeepsTheFile) {
    TempDir dir;
    write_file(dir / "kept.txt", "kept");
    // Changing modes below takes ownership of both the folder and the file, so they are handed
    // over after the file has been written.
    vindle::testing::give_to_unprivileged(dir.path());
    vindle::testing::run_unprivileged([&] {
        PathFileSelection s(dir / "kept.txt");
        // The folder's mode is what stops the writer, since its temporary file has to be created
        // there. The file's own mode wouldn't prevent a replacement by rename.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
        ASSERT_EQ(::chmod((dir / "kept.txt").c_str(), 0444), 0);
        auto w = s.begin_write();
        ASSERT_FALSE(w.has_value());
        EXPECT_EQ(w.error(), std::errc::permission_denied);
        // A write that fails here leaves the selection on what is on disk: still "kept", 4 bytes,
        // and no temporary file beside it.
        s.write_and_refresh(bytes_of("lost"));
        EXPECT_EQ(text_of(s.contents()), "kept");
        EXPECT_EQ(s.size(), 4u);
        EXPECT_EQ(file_dialog_read_file(dir / "kept.txt"), "kept");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    });
}

TEST(PathFileSelection, WriterIntoAPlaceWithoutFilesFails) {
    // No one, root included, makes files in /proc.
    PathFileSelection s("/proc/vindle-download.bin");
    EXPECT_FALSE(s.begin_write().has_value());
    s.write_and_refresh(bytes_of("lost"));
    // The failed write must not leave the selection claiming the size of the lost bytes.
    EXPECT_EQ(s.size(), std::nullopt);
}

TEST(PathFileSelection, WriterIntoAMissingFolderFails) {
    TempDir dir;
    PathFileSelection s(dir / "no" / "such" / "file.txt");
    // Missing parent folders aren't created for the caller; the failure shows when the writer is
    // opened, before any bytes are passed.
    auto w = s.begin_write();
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error(), std::errc::no_such_file_or_directory);
}

TEST(ScriptedDialogAnswers, ParsesPickAndSaveAs) {
    // One object takes all the answers in turn, so each parse must also replace what the one
    // before left behind, such as the two files before the "," case.
    ScriptedDialogAnswers a;
    EXPECT_FALSE(a.parse_pick(""));
    ASSERT_TRUE(a.parse_pick("a.png,b/c.txt"));
    EXPECT_EQ(a.open, ScriptedDialogAnswers::Kind::Files);
    EXPECT_EQ(a.files, (std::vector<std::filesystem::path>{"a.png", "b/c.txt"}));
    // A lone comma means a dialog confirmed with no files, which is not the same as a cancelled
    // one. An empty string is refused as no answer at all.
    ASSERT_TRUE(a.parse_pick(","));
    EXPECT_EQ(a.open, ScriptedDialogAnswers::Kind::Files);
    EXPECT_TRUE(a.files.empty());
    ASSERT_TRUE(a.parse_pick("cancel"));
    EXPECT_EQ(a.open, ScriptedDialogAnswers::Kind::Cancel);
    ASSERT_TRUE(a.parse_pick("error"));
    EXPECT_EQ(a.open, ScriptedDialogAnswers::Kind::Error);
    ASSERT_TRUE(a.parse_save_as("out/x.bin"));
    EXPECT_EQ(a.save, ScriptedDialogAnswers::Kind::Files);
    EXPECT_EQ(a.save_path, "out/x.bin");
    ASSERT_TRUE(a.parse_save_as("cancel"));
    EXPECT_EQ(a.save, ScriptedDialogAnswers::Kind::Cancel);
}
