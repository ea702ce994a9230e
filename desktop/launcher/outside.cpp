/*
 * Decides which links may leave the launcher and opens those: web addresses pass unchanged, mailto
 * links are rebuilt with known fields only, and other schemes are dropped.
 */
#include "desktop/launcher/outside.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "desktop/shell/open_url.hpp"
#include "url/url.hpp"

namespace vindle::desktop::launcher {

std::optional<std::string> outside_target(std::string_view text) {
    auto parsed = url::Url::parse(text);
    if (!parsed) return std::nullopt;
    const std::string& scheme = parsed->scheme();
    if (scheme == "http" || scheme == "https") return std::string(text);
    if (scheme != "mailto") return std::nullopt;
    std::string_view rest = text.substr(text.find(':') + 1);
    auto q = rest.find('?');
    std::string out = "mailto:" + std::string(rest.substr(0, q));
    if (q == std::string_view::npos) return out;
    std::string_view query = rest.substr(q + 1);
    query = query.substr(0, query.find('#'));
    // Other fields are left out, so "mailto:x?attach=f&subject=Hi" becomes "mailto:x?subject=Hi".
    static constexpr std::array<std::string_view, 5> KEPT{"to", "cc", "bcc", "subject", "body"};
    char sep = '?';
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // The name is decoded and lower-cased for the comparison only, so "%63c" counts as "cc";
        // the piece itself is passed on as written.
        std::string name = url::percent_decode(piece.substr(0, piece.find('=')));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (std::find(KEPT.begin(), KEPT.end(), name) == KEPT.end()) continue;
        out += sep;
        out += piece;
        // Changes only after a field was kept, so the first one kept follows "?" even when earlier
        // ones were dropped.
        sep = '&';
    }
    return out;
}

void open_outside(std::string_view text) {
    if (auto target = outside_target(text)) util::open_url(*target);
}

}  // namespace vindle::desktop::launcher
