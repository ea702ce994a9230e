// FileReference transfers of a 64 MiB file through the loopback test server,
// against the curl command line on the same URLs, in the same run. Ours is a
// whole vindle-run of a movie (compiled by js2avm1) whose file dialogs are
// answered from the command line: the file is read, posted as a multipart
// form, or fetched into a temporary file beside the chosen one and renamed.
// A vindle-run process pays for making a player (both script engines, the AS3
// class library among them, and the fonts) before its movie runs, which a
// bare curl never does: the anchor starts the same player on a movie that
// only traces, then runs curl, so that the pair compares the transfers.
//
//   Upload_ours / Upload_anchor      FileReference.upload vs start + curl -F Filedata=@f    (goal <= 1.5)
//   Download_ours / Download_anchor  FileReference.download vs start + curl -o             (goal <= 1.5)

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "frontend-utils/backends/navigator/tests/support.hpp"

namespace vindle::frontend_utils {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t SIZE = 64ull << 20;

struct Setup {
    fs::path dir;
    std::unique_ptr<test::Server> server;
    std::string upload_url, download_url;
    bool ready = false;

    Setup() {
        dir = fs::temp_directory_path() / ("vindle-file-transfer-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir / "www");
        {
            std::vector<char> block(1 << 20);
            for (size_t i = 0; i < block.size(); ++i) block[i] = char((i * 7) % 251);
            std::ofstream out(dir / "www" / "big.bin", std::ios::binary);
            for (uint64_t n = 0; n < SIZE; n += block.size())
                out.write(block.data(), std::streamsize(block.size()));
        }
        fs::copy_file(dir / "www" / "big.bin", dir / "big.bin");
        server = std::make_unique<test::Server>(std::vector<std::string>{"--root", (dir / "www").string()});
        upload_url = server->url("/upload");
        download_url = server->url("/files/big.bin");
        const std::string listener =
            "var l = {}; l.onComplete = function (f) { trace(\"complete\"); };"
            "l.onIOError = function (f) { trace(\"ioerror\"); }; l.onHTTPError = function (f) { "
            "trace(\"httperror\"); };"
            "var fr = new flash.net.FileReference(); fr.addListener(l);";
        ready = compile("upload", listener + "l.onSelect = function (f) { f.upload(\"" + upload_url +
                                      "\"); };"
                                      "fr.browse();") &&
                compile("download", listener + "fr.download(\"" + download_url + "\");") &&
                compile("start", "trace(\"complete\");");
    }
    ~Setup() {
        server.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    bool compile(const std::string& name, const std::string& js) {
        std::ofstream(dir / (name + ".js")) << js;
        const std::string cmd = "python3 " + std::string(VINDLE_SOURCE_DIR) + "/tests/tools/js2avm1 " +
                                (dir / (name + ".js")).string() + " --swf 8 -o " +
                                (dir / (name + ".swf")).string();
        return std::system(cmd.c_str()) == 0;
    }

    // Runs vindle-run on the movie; true when it traced "complete".
    bool play(const std::string& name, const std::string& dialog_args) const {
#ifdef VINDLE_RUN
        const fs::path out = dir / (name + ".out");
        const std::string cmd = "cd " + dir.string() + " && " + VINDLE_RUN + " " + name +
                                ".swf --net --frames 1 " + dialog_args + " --trace " + out.string() +
                                " 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) return false;
        std::ifstream in(out);
        std::string line;
        std::getline(in, line);
        return line == "complete";
#else
        (void)name;
        (void)dialog_args;
        return false;
#endif
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void Upload_ours(benchmark::State& state) {
    if (!setup().ready) return state.SkipWithError("no movies");
    for (auto _ : state) {
        if (!setup().play("upload", "--pick big.bin")) state.SkipWithError("the upload did not complete");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * SIZE));
}

void Upload_anchor(benchmark::State& state) {
    if (!setup().ready) return state.SkipWithError("no movies");
    const std::string cmd = "curl -s -o /dev/null -F Filedata=@" + (setup().dir / "big.bin").string() + " '" +
                            setup().upload_url + "'";
    for (auto _ : state) {
        if (!setup().play("start", "")) state.SkipWithError("the player did not start");
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * SIZE));
}

void Download_ours(benchmark::State& state) {
    if (!setup().ready) return state.SkipWithError("no movies");
    for (auto _ : state) {
        if (!setup().play("download", "--save-as got.bin"))
            state.SkipWithError("the download did not complete");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * SIZE));
}

void Download_anchor(benchmark::State& state) {
    if (!setup().ready) return state.SkipWithError("no movies");
    const std::string cmd =
        "curl -s -o " + (setup().dir / "got-curl.bin").string() + " '" + setup().download_url + "'";
    for (auto _ : state) {
        if (!setup().play("start", "")) state.SkipWithError("the player did not start");
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * SIZE));
}

BENCHMARK(Upload_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Upload_anchor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Download_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Download_anchor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace vindle::frontend_utils
