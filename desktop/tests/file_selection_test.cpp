// Files the user picked for a movie: names, types, contents and write-backs.

#include "desktop/backends/file_selection.hpp"
#include "base/testing/unprivileged.hpp"
#include "desktop/tests/player_test_util.hpp"

namespace vindle::desktop {
namespace {

TEST(DesktopFileSelection, NamesAndTypes) {
    TempDir t;
    // The type runs from the last dot to the end and includes the dot, so archive.tar.gz gives
    // ".gz" and "file." gives a lone dot. A dot at the very start begins a hidden name, not a
    // type.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"movie.swf", ".swf"},
        {"archive.tar.gz", ".gz"},
        {".profile", std::nullopt},
        {"README", std::nullopt},
        {"file.", "."},
    };
    for (const auto& [name, type] : cases) {
        write_file(t.path / name, "x");
        DesktopFileSelection s(t.path / name);
        EXPECT_EQ(s.file_name(), name);
        EXPECT_EQ(s.file_type(), type) << name;
        EXPECT_FALSE(s.creator());
    }
    // The byte e9 stands here without the bytes UTF-8 wants after it, so the name comes back empty
    // instead of repaired. No such file is made: the name is taken from the path alone.
    DesktopFileSelection bad(t.path / "caf\xe9.t\xe9xt");
    EXPECT_EQ(bad.file_name(), "");
    EXPECT_FALSE(bad.file_type());
}

TEST(DesktopFileSelection, ContentsMetadataAndMissingFiles) {
    TempDir t;
    write_file(t.path / "a.txt", "hello");
    DesktopFileSelection a(t.path / "a.txt");
    EXPECT_EQ(std::string(a.contents().begin(), a.contents().end()), "hello");
    EXPECT_EQ(a.size(), 5u);
    ASSERT_TRUE(a.modification_time());
    // A window instead of an exact time, as the file is stamped a little before the clock is read.
    EXPECT_LE(std::chrono::abs(*a.modification_time() - std::chrono::system_clock::now()),
              std::chrono::minutes(5));
    // A save dialog's new name: no metadata, no contents, still a name.
    DesktopFileSelection fresh(t.path / "new.sol");
    EXPECT_FALSE(fresh.size());
    EXPECT_FALSE(fresh.modification_time());
    EXPECT_TRUE(fresh.contents().empty());
    EXPECT_EQ(fresh.file_name(), "new.sol");
    const std::string data = "saved";
    fresh.write_and_refresh(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    // The same object sees the new size and contents, with no need to make another selection.
    EXPECT_EQ(fresh.size(), 5u);
    EXPECT_EQ(std::string(fresh.contents().begin(), fresh.contents().end()), "saved");
}

// File modes do not stop root: the read-only file case runs as an unprivileged
// user; a file of the kernel's that nobody may write stops everyone.
TEST(DesktopFileSelection, WriteToAReadOnlyFileRefreshesFromDisk) {
    const std::string data = "ours";
    // Only a view of data, which has to outlive it.
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    {
        DesktopFileSelection s("/proc/version");
        const std::string before(s.contents().begin(), s.contents().end());
        ASSERT_FALSE(before.empty());
        s.write_and_refresh(bytes);
        // The write fails, so the selection must show the file's text and not the bytes it was
        // asked to store.
        EXPECT_EQ(std::string(s.contents().begin(), s.contents().end()), before);
    }
    TempDir t;
    write_file(t.path / "keep.txt", "original");
    vindle::testing::give_to_unprivileged(t.path);
    vindle::testing::run_unprivileged([&] {
        DesktopFileSelection s(t.path / "keep.txt");
        // Changed after the selection read the file, so "changed!" can only come from a fresh
        // read. It is 8 bytes long, as is "original", so the size alone would not show that.
        write_file(t.path / "keep.txt", "changed!");  // changed by someone else meanwhile
        fs::permissions(t.path / "keep.txt", fs::perms::owner_read);
        s.write_and_refresh(bytes);
        EXPECT_EQ(std::string(s.contents().begin(), s.contents().end()), "changed!");
        EXPECT_EQ(s.size(), 8u);
        std::ifstream in(t.path / "keep.txt", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "changed!");
        fs::permissions(t.path / "keep.txt", fs::perms::owner_all);
    });
}

TEST(DesktopFileSelection, OversizedFilesGiveNoContents) {
    TempDir t;
    { std::ofstream out(t.path / "big.bin", std::ios::binary); }
    // One byte above the limit, the smallest size that is refused.
    fs::resize_file(t.path / "big.bin", MAX_SELECTED_FILE + 1);  // sparse: nothing is written
    // Capturing starts before the selection is made, so a message logged on construction counts
    // too.
    LogCapture logs;
    DesktopFileSelection s(t.path / "big.bin");
    EXPECT_TRUE(s.contents().empty());
    // The size is still reported, although the contents are withheld.
    EXPECT_EQ(s.size(), MAX_SELECTED_FILE + 1);
    EXPECT_EQ(logs.count("larger than"), 1u);
}

}  // namespace
}  // namespace vindle::desktop
