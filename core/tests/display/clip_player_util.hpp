#pragma once
// A whole player over a folder of movies written by the test: the null navigator
// serves the folder, its futures run on a deterministic executor, and the test
// reads the root clip inside updates.

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/task.hpp"
#include "core/backend/navigator.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/player.hpp"
#include "core/player_builder.hpp"
#include "tests/tools/swf_builder.hpp"

namespace vindle::clip_testing {

using display_object::MovieClip;
using tests::Bytes;

// A folder of movies for one test, removed afterwards.
class MovieFolder {
public:
    explicit MovieFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("vindle-clip-" + std::to_string(::getpid()) + "-" + name)) {
        std::filesystem::create_directories(path_);
    }
    ~MovieFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    void write(const std::string& file, const Bytes& bytes) const {
        std::ofstream out(path_ / file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A player serving `folder`, its futures on a deterministic executor.
struct FolderPlayer {
    std::shared_ptr<LocalExecutor> executor = std::make_shared<LocalExecutor>();
    SharedPlayerRef player;

    explicit FolderPlayer(const MovieFolder& folder) {
        player =
            PlayerBuilder()
                .with_navigator(std::make_unique<NullNavigatorBackend>(folder.path(), NullSpawner(executor)))
                .build();
    }
    ~FolderPlayer() { executor.reset(); }

    // Loads `file` of the folder as the root movie.
    void load_root(const std::string& file) {
        player->lock()->fetch_root_movie(file, {}, nullptr);
        executor->run_until_idle();
    }
    void run_frame() { player->lock()->run_frame(); }

    // What a test reads of the root clip, inside an update.
    template <class F>
    void with_root(F&& f) {
        player->lock()->mutate_with_update_context([&](UpdateContext& context) {
            auto root = context.stage->root_clip().as<MovieClip>();
            ASSERT_TRUE(root);
            f(context, *root);
        });
    }
};

}  // namespace vindle::clip_testing
