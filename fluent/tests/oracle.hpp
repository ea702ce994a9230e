// Runs the reference Fluent implementation (tests/tools/fluent-oracle, npm
// packages pinned by its lock file) for tests that compare against it.
#pragma once

#include <unistd.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vindle::fluent::testing {

inline std::filesystem::path oracle_dir() {
    return std::filesystem::path(VINDLE_SOURCE_DIR) / "tests/tools/fluent-oracle";
}

inline bool oracle_available() {
    return std::filesystem::exists(oracle_dir() / "node_modules/@fluent/bundle/package.json") &&
           std::system("node --version >/dev/null 2>&1") == 0;
}

// Sends `request` to the oracle and returns its answer; nothing when it fails.
inline std::optional<nlohmann::json> ask_oracle(const nlohmann::json& request) {
    char path[] = "/tmp/vindle-fluent-oracle-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        out << request.dump();
    }
    std::string cmd = "node " + (oracle_dir() / "oracle.mjs").string() + " " + path;
    std::string text;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::array<char, 65536> buf;
        std::size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
        int rc = pclose(p);
        std::filesystem::remove(path);
        if (rc != 0) return std::nullopt;
    } else {
        std::filesystem::remove(path);
        return std::nullopt;
    }
    return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace vindle::fluent::testing
