/*
 * Strips private parts from a text in a fixed order: mask_secrets first, then the home folder,
 * then each word by itself through cut_word. Searches run on a lower-cased copy while the output
 * is cut from the original, which works because lowering changes ASCII letters only and keeps
 * every byte offset. Text that matches no rule passes through unchanged.
 */
#include "desktop/reports/redact.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "desktop/reports/text.hpp"

namespace vindle::reports {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

bool is_prefix_char(char c) { return c == '"' || c == '\'' || c == '(' || c == '<' || c == '=' || c == '['; }

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A text ending in a separator gives an empty result: "/usr/lib/" leaves nothing.
std::string_view last_component(std::string_view rest) {
    const size_t sep = rest.find_last_of("/\\");
    return sep == std::string_view::npos ? rest : rest.substr(sep + 1);
}

// Opening quotes and brackets are set aside so that a quoted path is still recognised:
// "(/srv/data/a.txt)" becomes "(a.txt)". The closing bracket simply stays part of the last
// component.
std::string cut_word(std::string_view word) {
    size_t p = 0;
    while (p < word.size() && is_prefix_char(word[p])) ++p;
    const std::string_view prefix = word.substr(0, p);
    const std::string_view rest = word.substr(p);
    std::string out(prefix);
    const std::string lrest = lowered(rest);
    if (const size_t f = lrest.find("file:"); f != std::string::npos) {
        // A file URL names the same folders a path does.
        out += rest.substr(0, f);
        out += "file://";
        out += last_component(rest.substr(f + 5));
        return out;
    }
    // npos is the largest size_t, so min gives the earlier match, or npos when neither scheme
    // occurs.
    if (const size_t h = std::min(lrest.find("http://"), lrest.find("https://")); h != std::string::npos) {
        // Queries and fragments carry tokens and names.
        const size_t q = rest.find_first_of("?#", h);
        // The search starts at the scheme, so a "?" ahead of it cuts nothing. Without a query or
        // fragment q is npos and the whole rest is kept.
        out += rest.substr(0, q);
        return out;
    }
    // Absolute paths, "~/" paths, network shares and drive paths such as "C:/x" count. A relative
    // "a/b" does not and stays whole.
    const bool path_like =
        (!rest.empty() && rest[0] == '/') ||
        (rest.size() >= 2 &&
         (rest.starts_with("~/") || rest.starts_with("~\\") || rest.starts_with("\\\\"))) ||
        (rest.size() >= 3 && ascii_letter(rest[0]) && rest[1] == ':' && (rest[2] == '/' || rest[2] == '\\'));
    if (!path_like) return std::string(word);
    out += last_component(rest);
    return out;
}

}  // namespace

std::optional<std::string> home_directory() {
    if (const char* h = std::getenv("HOME"); h && h[0]) return std::string(h);
    // getpwuid_r puts the strings that pw points to in this buffer, so the folder is copied out
    // before the buffer goes away.
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0])
        return std::string(found->pw_dir);
    return std::nullopt;
}

std::string replace_ignoring_case(std::string_view text, std::string_view needle) {
    // An empty needle would match at the same place forever.
    if (needle.empty()) return std::string(text);
    const std::string lt = lowered(text), ln = lowered(needle);
    std::string out;
    size_t from = 0;
    for (;;) {
        const size_t at = lt.find(ln, from);
        if (at == std::string::npos) break;
        out.append(text.substr(from, at - from));
        out += '~';
        from = at + ln.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string mask_secrets(std::string_view text) {
    const std::string lt = lowered(text);
    std::string out;
    size_t from = 0;
    for (;;) {
        // The next of the three markers.
        size_t best = std::string::npos, len = 0;
        bool header = false;
        for (std::string_view m : {std::string_view("cookie:"), std::string_view("authorization:"),
                                   std::string_view("cf_authorization=")}) {
            const size_t at = lt.find(m, from);
            // The marker found earliest in the text wins, so the output is built strictly from
            // left to right.
            if (at < best) {
                best = at;
                len = m.size();
                header = m.back() == ':';
            }
        }
        if (best == std::string::npos) break;
        size_t v = best + len;
        while (v < text.size() && (text[v] == ' ' || text[v] == '\t')) ++v;
        size_t end = v;
        if (header) {
            // A header's value runs to the end of its line.
            while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        } else {
            while (end < text.size() && text[end] != ';' && text[end] != '&' && text[end] != '"' &&
                   text[end] != '\'' && text[end] != '\n' && text[end] != '\r' && text[end] != ' ' &&
                   text[end] != '\t')
                ++end;
        }
        // The marker and the blanks after it are kept: "Cookie: a=1; b=2" becomes "Cookie: ***",
        // while "cf_authorization=abc; x=1" becomes "cf_authorization=***; x=1". An empty value
        // gets no stars.
        out.append(text.substr(from, v - from));
        if (end > v) out += "***";
        from = end;
    }
    out.append(text.substr(from));
    return out;
}

std::string cut_paths_with_home(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t at = i;
        const uint32_t c = next_char(text, at);
        if (is_white_space(c)) {
            // White space is copied as it stands, so line breaks and spacing survive.
            out.append(text.substr(i, at - i));
            i = at;
            continue;
        }
        size_t end = at;
        while (end < text.size()) {
            size_t next = end;
            if (is_white_space(next_char(text, next))) break;
            end = next;
        }
        out += cut_word(text.substr(i, end - i));
        i = end;
    }
    return out;
}

std::string cut_paths_home(std::string_view text, std::optional<std::string_view> home) {
    std::string t = mask_secrets(text);
    if (home) {
        std::string h = lossy_utf8(*home);
        while (!h.empty() && (h.back() == '/' || h.back() == '\\')) h.pop_back();
        // A very short home is left alone, because replacing it would hit unrelated text; a home
        // of "/" is already empty here.
        if (h.size() > 3) {
            // The home goes before the words are split, since a home with a space in it would
            // otherwise fall into two words. "/home/my user/a.txt" first becomes "~/a.txt" and
            // then "a.txt".
            t = replace_ignoring_case(t, h);
            // The same folder may be written with forward slashes in the text, so that spelling is
            // replaced as well.
            if (h.find('\\') != std::string::npos) {
                std::string slashed = h;
                for (char& c : slashed)
                    if (c == '\\') c = '/';
                t = replace_ignoring_case(t, slashed);
            }
        }
    }
    return cut_paths_with_home(t);
}

std::string cut_paths(std::string_view text) {
    const auto home = home_directory();
    return cut_paths_home(text, home ? std::optional<std::string_view>(*home) : std::nullopt);
}

}  // namespace vindle::reports
