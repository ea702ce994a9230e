/*
 * Fetches a game's web page and picks out the movies it embeds, with their names and flashvars, by
 * plain text search. find_movie follows redirects, then hands the body and the final address to
 * find_all. That merges two passes, tag_scan over tags and find_in_scripts over quoted strings,
 * and names the results from titles written inside scripts. Both passes make addresses absolute
 * through movie_at, which lets find_all spot duplicates by comparing strings. Offsets are shared
 * between the page and its lower-cased copy, so the two must keep the same length.
 */
#include "desktop/launcher/find_movie.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "desktop/reports/text.hpp"
#include "frontend-utils/https_client.hpp"
#include "url/url.hpp"

namespace vindle::desktop::launcher {

namespace {
using Attrs = std::vector<std::pair<std::string, std::string>>;

// The set is fixed here, so the answer does not change with the C locale.
bool space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Swaps byte for byte, so an offset found in the result also fits the original text; page_title
// and script_titles depend on that. The cast to unsigned char is needed because std::tolower is
// undefined for negative values other than EOF.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trim(std::string_view s) {
    while (!s.empty() && space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// The earliest of repeated attributes wins. The pointer is good only while `a` lives unchanged.
const std::string* first(const Attrs& a, std::string_view name) {
    for (const auto& [k, v] : a)
        if (k == name) return &v;
    return nullptr;
}

// A blank name falls through to the id: a name of " " with an id of "intro" gives "intro".
std::optional<std::string> name_attribute(const Attrs& a) {
    for (const char* key : {"name", "id"})
        if (const std::string* v = first(a, key))
            if (std::string t = trim(*v); !t.empty()) return t;
    return std::nullopt;
}

// Keeps a missing attribute apart from an empty one. The view points into the attribute list,
// which must outlive it.
std::optional<std::string_view> opt(const std::string* s) {
    if (!s) return std::nullopt;
    return std::string_view(*s);
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && space(static_cast<unsigned char>(s[i]))) ++i;
        size_t j = i;
        while (j < s.size() && !space(static_cast<unsigned char>(s[j]))) ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// True when the word consists of separators alone: "-" and "--" pass, "-x" does not. They are
// stripped as whole strings because some take several bytes in UTF-8.
bool separator_word(std::string_view w) {
    static constexpr std::string_view SEPS[] = {"-", "\xE2\x80\x93", "\xE2\x80\x94", ":", "|", "\xC2\xB7"};
    while (!w.empty()) {
        bool hit = false;
        for (auto s : SEPS)
            if (w.starts_with(s)) {
                w.remove_prefix(s.size());
                hit = true;
                break;
            }
        if (!hit) return false;
    }
    return true;
}

std::string join(const std::vector<std::string_view>& w, size_t from) {
    std::string out;
    for (size_t i = from; i < w.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += w[i];
    }
    return out;
}

struct Quoted {
    // Page offset of the first character inside the quotes; find_all compares it with the bounds
    // of script blocks.
    size_t pos;
    EmbeddedMovie movie;
};

// Runs over the whole page, attribute values included, once for each quote character. The search
// resumes after a closing quote, so quotes are taken in pairs.
std::vector<Quoted> find_in_scripts(std::string_view page, std::string_view base) {
    std::vector<Quoted> out;
    for (char q : {'"', '\''}) {
        size_t at = 0;
        for (;;) {
            size_t open = page.find(q, at);
            if (open == std::string_view::npos) break;
            size_t close = page.find(q, open + 1);
            if (close == std::string_view::npos) break;
            at = close + 1;
            std::string text(page.substr(open + 1, close - open - 1));
            // Scripts may write a slash as "\/", so "a\/b.swf" becomes "a/b.swf". The erase leaves
            // the slash at i, hence the search goes on at i + 1. Only the copy changes; page
            // offsets stay right.
            for (size_t i = text.find("\\/"); i != std::string::npos; i = text.find("\\/", i + 1))
                text.erase(i, 1);
            // Quotes can also pair up across markup or prose, so a span with a bracket, newline or
            // space is not taken for an address.
            if (text.find_first_of("<>\n ") != std::string::npos) continue;
            if (!is_movie(text, std::nullopt)) continue;
            if (auto m = movie_at(decode(text), base, std::nullopt, std::nullopt))
                out.push_back({open + 1, *m});
        }
    }
    // Each pass is in page order by itself; sorting by offset merges the double-quoted and
    // single-quoted finds.
    std::stable_sort(out.begin(), out.end(), [](const Quoted& a, const Quoted& b) { return a.pos < b.pos; });
    return out;
}

// Carries the state of the open object from tag to tag: url, flashvars and name are filled by the
// object tag and its params, then used up by a nested embed or by the closing tag, whichever comes
// first. An object with an embed fallback thus yields one movie instead of two.
std::vector<EmbeddedMovie> tag_scan(std::string_view page, std::string_view base) {
    std::vector<EmbeddedMovie> out;
    bool inside = false;
    std::optional<std::string> url, flashvars, name;
    size_t at = 0;
    auto add = [&](std::string_view u, std::optional<std::string> fv, std::optional<std::string> n) {
        if (auto m = movie_at(u, base, std::move(fv), std::move(n))) out.push_back(std::move(*m));
    };
    for (;;) {
        size_t lt = page.find('<', at);
        if (lt == std::string_view::npos) break;
        size_t gt = page.find('>', lt + 1);
        if (gt == std::string_view::npos) break;
        std::string_view tag = page.substr(lt + 1, gt - lt - 1);
        at = gt + 1;
        if (tag.empty()) continue;
        bool closing = tag[0] == '/';
        if (closing) tag.remove_prefix(1);
        if (tag.empty()) continue;
        size_t n = 0;
        while (n < tag.size() && !space(static_cast<unsigned char>(tag[n])) && tag[n] != '/') ++n;
        if (n == 0) continue;
        std::string tname = lower(tag.substr(0, n));
        if (tname != "object" && tname != "embed" && tname != "param") continue;
        Attrs a = attributes(tag.substr(n));
        // A new object starts from nothing, so values of an earlier object that was never closed
        // cannot leak into it.
        if (tname == "object" && !closing) {
            url.reset();
            flashvars.reset();
            if (const std::string* d = first(a, "data"); d && is_movie(*d, opt(first(a, "type")))) url = *d;
            name = name_attribute(a);
            inside = true;
        } else if (tname == "object") {
            // Still set only if no nested embed has used it. A url taken from a param has not been
            // tested before, so it is tested here.
            if (url && is_movie(*url, std::nullopt)) {
                add(*url, std::move(flashvars), std::move(name));
                name.reset();
                flashvars.reset();
            }
            url.reset();
            inside = false;
        } else if (tname == "param") {
            if (!inside) continue;
            const std::string* value = first(a, "value");
            const std::string* pname = first(a, "name");
            if (!pname) continue;
            std::string key = lower(*pname);
            // The last such param wins over earlier ones and over the object's data attribute; one
            // without a value clears the url.
            if (key == "movie" || key == "src") {
                if (value)
                    url = *value;
                else
                    url.reset();
            } else if (key == "flashvars") {
                if (value)
                    flashvars = *value;
                else
                    flashvars.reset();
            }
        } else {
            const std::string* src = first(a, "src");
            if (!src) continue;
            auto ename = name_attribute(a);
            // The embed repeats the object for other browsers, so the object's url and flashvars
            // are preferred, and its name too if it has one.
            if (inside && url) {
                if (is_movie(*url, std::nullopt)) {
                    add(*url, std::move(flashvars), name ? std::move(name) : std::move(ename));
                    // Clearing url keeps the closing tag from adding the movie again. The other
                    // two need a reset because a moved-from optional still counts as set.
                    url.reset();
                    flashvars.reset();
                    name.reset();
                    continue;
                }
                // The object's url is no movie, so it is dropped and the embed's own src gets its
                // chance below.
                url.reset();
            }
            if (is_movie(*src, opt(first(a, "type")))) {
                const std::string* fv = first(a, "flashvars");
                add(*src, fv ? std::optional<std::string>(*fv) : std::nullopt, std::move(ename));
            }
        }
    }
    return out;
}

struct ScriptTitle {
    std::string text;
    // All three are page offsets: pos of the title tag, start and end of the script block around
    // it.
    size_t pos, start, end;
};

// Collects titles that scripts hold as text, for example to write them into a new window. `low`
// must be the lower-cased `page`: tags are found in the one and the text is cut from the other.
std::vector<ScriptTitle> script_titles(std::string_view page, const std::string& low) {
    std::vector<ScriptTitle> out;
    size_t at = 0;
    for (;;) {
        size_t start = low.find("<script", at);
        if (start == std::string::npos) break;
        size_t end = low.find("</script", start);
        // A script that is never closed runs to the end of the page.
        if (end == std::string::npos) end = low.size();
        // Searches stay inside the block, so that the scan stays linear in the page.
        const std::string_view block = std::string_view(low).substr(0, end);
        size_t from = start;
        for (;;) {
            size_t t = block.find("<title", from);
            if (t == std::string::npos) break;
            size_t gt = block.find('>', t);
            if (gt == std::string::npos) break;
            size_t close = block.find("</title", gt);
            if (close == std::string::npos) break;
            std::string text = decode(trim(page.substr(gt + 1, close - gt - 1)));
            if (!text.empty()) out.push_back({text, t, start, end});
            from = close;
        }
        if (end >= low.size()) break;
        at = end;
    }
    return out;
}

// Recognises player installers by the last path segment in any letter case, so a query does not
// matter: "/x/ExpressInstall.swf?a=1" is a hit. Without a slash, rfind gives npos, and npos + 1
// wraps to 0, which takes the whole text.
bool installer(const std::string& url) {
    auto u = url::Url::parse(url);
    std::string path = u ? u->path() : url;
    std::string last = lower(path.substr(path.rfind('/') + 1));
    return last == "expressinstall.swf" || last == "playerproductinstall.swf";
}

// Gives common errors a fixed wording whatever the server sent; other codes keep the server's
// phrase.
std::string reason_phrase(uint32_t status, const std::string& given) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 410: return "Gone";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return given;
    }
}

}  // namespace

// Resolves character references in one pass. Output is not read again, so "&amp;lt;" becomes
// "&lt;" and not "<". Whatever is not understood stays as written.
std::string decode(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        // Looks for the semicolon within 12 bytes, counting the ampersand. A bare "&" in a query
        // such as "a=1&b=2" is thus kept, and a long text without semicolons is not searched to
        // its end each time.
        size_t semi = text.substr(i, 12).find(';');
        if (semi == std::string_view::npos) {
            out += '&';
            ++i;
            continue;
        }
        std::string_view ref = text.substr(i + 1, semi - 1);
        std::optional<uint32_t> cp;
        if (ref == "amp")
            cp = '&';
        else if (ref == "lt")
            cp = '<';
        else if (ref == "gt")
            cp = '>';
        else if (ref == "quot")
            cp = '"';
        else if (ref == "apos")
            cp = '\'';
        else if (ref.size() > 1 && ref[0] == '#') {
            std::string_view digits = ref.substr(1);
            int radix = 10;
            if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
                radix = 16;
                digits.remove_prefix(1);
            }
            uint64_t v = 0;
            bool ok = !digits.empty();
            for (char c : digits) {
                int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                        : (radix == 16 && std::isxdigit(static_cast<unsigned char>(c)))
                            ? (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10)
                            : -1;
                if (d < 0) {
                    ok = false;
                    break;
                }
                // For "&#x2F;" v goes from 2 to 2 * 16 + 15 = 47, a slash.
                v = v * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
                if (v > 0xFFFFFFFFull) {
                    ok = false;
                    break;
                }
            }
            // Surrogates and values above 0x10FFFF are no Unicode characters and have no UTF-8
            // form, so such a reference stays as text.
            if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) cp = static_cast<uint32_t>(v);
        }
        if (!cp) {
            // Only the ampersand is consumed; the rest is then copied as ordinary text, and
            // another reference in it can still be found.
            out += '&';
            ++i;
            continue;
        }
        append_utf8(out, *cp);
        i += semi + 1;
    }
    return out;
}

// Splits the inside of a tag, after its name, into lower-cased names and decoded values. An
// attribute without "=" gets an empty value, and repeated names are all kept in order.
std::vector<std::pair<std::string, std::string>> attributes(std::string_view t) {
    Attrs out;
    size_t i = 0;
    auto ws = [&](size_t k) { return k < t.size() && space(static_cast<unsigned char>(t[k])); };
    for (;;) {
        while (i < t.size() && (space(static_cast<unsigned char>(t[i])) || t[i] == '/')) ++i;
        if (i >= t.size()) break;
        size_t j = i;
        while (j < t.size() && !space(static_cast<unsigned char>(t[j])) && t[j] != '/' && t[j] != '=') ++j;
        // An "=" where a name should begin would leave i in place for ever, so parsing ends with
        // the pairs found so far.
        if (j == i) break;
        std::string name = lower(t.substr(i, j - i));
        i = j;
        while (ws(i)) ++i;
        std::string value;
        if (i < t.size() && t[i] == '=') {
            ++i;
            while (ws(i)) ++i;
            if (i < t.size() && (t[i] == '"' || t[i] == '\'')) {
                char q = t[i++];
                size_t e = t.find(q, i);
                // With no closing quote the value takes the rest of the tag.
                if (e == std::string_view::npos) e = t.size();
                value = decode(t.substr(i, e - i));
                i = e < t.size() ? e + 1 : e;
            } else {
                // An unquoted value ends only at white space, so the slashes of src=a/b.swf belong
                // to it.
                size_t e = i;
                while (e < t.size() && !space(static_cast<unsigned char>(t[e]))) ++e;
                value = decode(t.substr(i, e - i));
                i = e;
            }
        }
        out.emplace_back(std::move(name), std::move(value));
    }
    return out;
}

// Resolves an address against the page's own and accepts http and https alone, so a "javascript:"
// or "file:" address gives none.
std::optional<EmbeddedMovie> movie_at(std::string_view url_text, std::string_view base,
                                      std::optional<std::string> flashvars, std::optional<std::string> name) {
    auto b = url::Url::parse(base);
    auto u = url::Url::parse_with_base(url_text, b ? &*b : nullptr);
    if (!u || (u->scheme() != "http" && u->scheme() != "https")) return std::nullopt;
    // Empty flashvars count as none, so callers have one case to handle.
    if (flashvars && flashvars->empty()) flashvars.reset();
    return EmbeddedMovie{u->as_str(), std::move(flashvars), std::move(name)};
}

// Only the first title tag is looked at; if it is empty or not closed, there is no title.
std::optional<std::string> page_title(std::string_view page) {
    std::string low = lower(page);
    size_t t = low.find("<title");
    if (t == std::string::npos) return std::nullopt;
    size_t gt = low.find('>', t);
    if (gt == std::string::npos) return std::nullopt;
    size_t close = low.find("</title", gt);
    if (close == std::string::npos) return std::nullopt;
    std::string text = decode(trim(page.substr(gt + 1, close - gt - 1)));
    if (text.empty()) return std::nullopt;
    return text;
}

// Drops the words a name shares with the start of the page title, ignoring ASCII case. Name
// "Puzzle Hall - Level Two" and title "Puzzle Hall | Home" share two words; the "-" is skipped as
// a separator, so from is 3 and "Level Two" remains.
std::string without_shared_start(std::string_view name, const std::optional<std::string>& title) {
    auto nw = words(name);
    std::vector<std::string_view> tw;
    if (title) tw = words(*title);
    size_t shared = 0;
    while (shared < nw.size() && shared < tw.size() && lower(nw[shared]) == lower(tw[shared]) &&
           nw[shared].size() == tw[shared].size())
        ++shared;
    size_t from = shared;
    while (from < nw.size() && separator_word(nw[from])) ++from;
    if (from < nw.size()) return join(nw, from);
    // Nothing would be left, as when name and title are equal, so the whole name is kept, its
    // white space reduced to single spaces.
    return join(nw, 0);
}

// The order of the result matters: find_movie takes the first entry as the main movie and the rest
// as companions.
std::vector<EmbeddedMovie> find_all(std::string_view page, std::string_view base) {
    auto quoted = find_in_scripts(page, base);
    auto tags = tag_scan(page, base);
    std::vector<EmbeddedMovie> kept;
    auto keep = [&](const EmbeddedMovie& m) {
        if (installer(m.url)) return;
        // The first find of an address wins, with its flashvars and name.
        if (std::any_of(kept.begin(), kept.end(), [&](const EmbeddedMovie& k) { return k.url == m.url; }))
            return;
        kept.push_back(m);
    };
    // Tags go before quoted strings because they carry flashvars and names, and the quoted pass
    // often meets the same addresses again in the tags' attributes.
    for (const auto& m : tags) keep(m);
    for (const auto& q : quoted) keep(q.movie);
    const std::string low = lower(page);
    auto titles = script_titles(page, low);
    auto title = page_title(page);
    for (auto& m : kept) {
        const ScriptTitle* best = nullptr;
        size_t best_d = 0;
        for (const auto& q : quoted) {
            if (q.movie.url != m.url) continue;
            for (const auto& t : titles) {
                // A title counts only for an address quoted in the same script block.
                if (!(t.start <= q.pos && q.pos < t.end)) continue;
                // The nearer title wins: for an address at 500 and titles at 420 and 620 the
                // distances are 80 and 120, so the first is taken. The offsets are unsigned, hence
                // the larger comes first in the subtraction.
                size_t d = q.pos > t.pos ? q.pos - t.pos : t.pos - q.pos;
                if (!best || d < best_d) {
                    best = &t;
                    best_d = d;
                }
            }
        }
        // A title from a script replaces the name that the tag gave.
        if (best) m.name = best->text;
        if (m.name) m.name = without_shared_start(*m.name, title);
    }
    return kept;
}

std::expected<PageMovies, std::string> find_movie(const std::string& game_url,
                                                  const std::optional<std::string>& cookie,
                                                  const std::string& version_number) {
    auto parsed = url::Url::parse(game_url);
    // Taken from the address asked for, so messages name that host even after a redirect
    // elsewhere.
    const std::string host = parsed ? parsed->host_str().value_or("") : "";
    frontend_utils::https::Request req;
    req.url = game_url;
    req.head_timeout = std::chrono::seconds(20);
    req.body_timeout = std::chrono::seconds(20);
    req.body_limit = 4 * 1024 * 1024;
    const std::string agent =
        fmt::format("Mozilla/5.0 (compatible; Kelmo Games Launcher/{})", version_number);
    std::optional<std::string> send_cookie = cookie;
    std::optional<url::Url> at = parsed ? std::optional<url::Url>(*parsed) : std::nullopt;
    frontend_utils::https::Response res;
    // Redirects are followed here, so that the cookie never goes to another host or scheme.
    for (int hop = 0;; ++hop) {
        // Rebuilt on each hop; otherwise a cookie dropped after the last answer would still be in
        // the list.
        req.headers = {{"User-Agent", agent}};
        if (send_cookie) req.headers.emplace_back("Cookie", *send_cookie);
        auto r = frontend_utils::https::fetch(req);
        if (!r) return std::unexpected(fmt::format("Couldn't reach {}: {}", host, r.error()));
        res = std::move(*r);
        // Allows ten redirects, so eleven fetches at most. The next redirect leaves the loop with
        // its 3xx status and is reported as an error below, as is one without a usable Location.
        if (res.status < 300 || res.status > 399 || hop >= 10) break;
        auto loc = res.header("Location");
        if (!loc || !at) break;
        // A relative Location is resolved against the address that sent it, not the one first
        // asked for.
        auto next = at->join(*loc);
        if (!next) break;
        // Once dropped, the cookie stays dropped, even if a later hop leads back to the first
        // host.
        if (next->scheme() != at->scheme() || next->host_str() != at->host_str()) send_cookie.reset();
        at = *next;
        req.url = next->as_str();
    }
    if (res.status < 200 || res.status > 299)
        return std::unexpected(
            fmt::format("{} answered {} {}.", host, res.status, reason_phrase(res.status, res.reason)));
    // Relative addresses on the page are resolved against where the page was finally found.
    const std::string final_url = req.url;
    std::optional<std::string> type;
    if (auto ct = res.header("Content-Type")) {
        bool ascii =
            std::all_of(ct->begin(), ct->end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
        // Parameters are cut off: "Text/HTML; charset=utf-8" becomes "text/html". A header with
        // other bytes than tab and printable ASCII counts as missing.
        if (ascii) type = lower(trim(ct->substr(0, ct->find(';'))));
    }
    // The type goes before the address: a text answer is read as a page even if its address looks
    // like a movie's.
    if (type && type->starts_with("text/")) {
        const std::string page = reports::lossy_utf8(res.body);
        auto movies = find_all(page, final_url);
        if (movies.empty()) return std::unexpected(std::string("Couldn't find the game on its page."));
        PageMovies out;
        out.main = movies.front();
        out.companions.assign(movies.begin() + 1, movies.end());
        out.title = page_title(page);
        out.companion_beside = page.find("function toggleSbS") != std::string::npos;
        return out;
    }
    // The address may lead straight to the movie. It is judged with the type first and then by
    // itself, in case the server sent a type that does not fit.
    if ((type && is_movie(final_url, *type)) || is_movie(final_url, std::nullopt)) {
        PageMovies out;
        out.main.url = final_url;
        return out;
    }
    return std::unexpected(std::string("Couldn't find the game on its page."));
}

}  // namespace vindle::desktop::launcher
