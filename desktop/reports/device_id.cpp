/*
 * Turns a machine id or a kept random id into one fixed 32-digit id for the whole process. The
 * first call of device_id runs work_out, which tries its sources in order and passes the chosen
 * one through from_source; a static string holds the outcome for later calls. A random id is drawn
 * and written to disk only when neither file holds any text.
 */
#include "desktop/reports/device_id.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "desktop/reports/session.hpp"
#include "desktop/reports/text.hpp"

namespace vindle::reports::device_id {

// The high half of a byte comes first, so 0x0A gives "0a".
std::string hex(const std::array<uint8_t, 16>& bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (uint8_t b : bytes) {
        out += DIGITS[b >> 4];
        out += DIGITS[b & 15];
    }
    return out;
}

std::string from_source(std::string_view source) {
    // Trimming makes a source with and without a final newline give the same id.
    const std::string_view trimmed = trim(source);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
              EVP_DigestUpdate(ctx, LABEL.data(), LABEL.size()) == 1 &&
              EVP_DigestUpdate(ctx, trimmed.data(), trimmed.size()) == 1 &&
              EVP_DigestFinal_ex(ctx, digest, &len) == 1 && len >= 16;
    // Freed before the check so that both outcomes release it; OpenSSL accepts null here.
    EVP_MD_CTX_free(ctx);
    if (!ok) fatal("SHA-256 is not available");
    std::array<uint8_t, 16> first{};
    std::memcpy(first.data(), digest, 16);
    return hex(first);
}

std::string kept_random_id(const fs::path& dir) {
    std::array<uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // The kernel's generator, when OpenSSL's cannot seed itself.
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
            if (n <= 0) fatal("no random source");
            got += static_cast<size_t>(n);
        }
    }
    std::string id = hex(bytes);
    const fs::path file = dir / "device-id";
    if (!make_private_dirs(dir) || !write_private_file(file, id))
        vindle::logger("vindle_desktop::reports::device_id")
            ->warn("Couldn't keep the device ID in {}: {}", file.string(), std::strerror(errno));
    return id;
}

std::string work_out(const fs::path& dir, const fs::path& machine_id_file) {
    // A file holding only white space counts as empty and passes the turn to the next source.
    if (auto text = read_file(machine_id_file, 4096); text && !trim(*text).empty()) return from_source(*text);
    if (auto kept = read_file(dir / "device-id", 4096); kept && !trim(*kept).empty())
        return from_source(*kept);
    // The new id goes through the same digest as a kept one, so a later start that reads it back
    // from the file gets the same result.
    return from_source(kept_random_id(dir));
}

const std::string& device_id(const fs::path& dir) {
    static const std::string ID = work_out(dir, "/etc/machine-id");
    return ID;
}

const std::string& standard() {
    fs::path dir;
    if (auto reports = folder(); reports && reports->has_parent_path()) dir = reports->parent_path();
    return device_id(dir);
}

}  // namespace vindle::reports::device_id
