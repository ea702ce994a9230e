#include "url/url.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <unicode/uidna.h>

namespace vindle::url {

// The copies keep the exception guarantees they had when defined implicitly.
static_assert(std::is_nothrow_move_constructible_v<std::optional<Host>> &&
              std::is_nothrow_move_assignable_v<std::optional<Host>>);

Url::Url() = default;
Url::Url(const Url&) = default;
Url::Url(Url&&) noexcept = default;
Url& Url::operator=(const Url&) = default;
Url& Url::operator=(Url&&) noexcept = default;
Url::~Url() = default;

std::string_view to_string(ParseError e) {
    switch (e) {
        case ParseError::EmptyHost: return "empty host";
        case ParseError::IdnaError: return "invalid international domain name";
        case ParseError::InvalidPort: return "invalid port number";
        case ParseError::InvalidIpv4Address: return "invalid IPv4 address";
        case ParseError::InvalidIpv6Address: return "invalid IPv6 address";
        case ParseError::InvalidDomainCharacter: return "invalid domain character";
        case ParseError::RelativeUrlWithoutBase: return "relative URL without a base";
        case ParseError::RelativeUrlWithOpaqueBase: return "relative URL with a cannot-be-a-base base";
        case ParseError::HostMissing: return "missing host";
    }
    return "invalid URL";
}

namespace {

constexpr int END = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(int c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowered(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = lower(c);
    return out;
}

bool in_set(uint8_t b, EncodeSet set) {
    if (b < 0x20 || b > 0x7E) return true;
    auto any_of = [b](const char* chars) { return std::strchr(chars, b) != nullptr; };
    switch (set) {
        case EncodeSet::C0Control: return false;
        case EncodeSet::Fragment: return any_of(" \"<>`");
        case EncodeSet::Query: return any_of(" \"#<>");
        case EncodeSet::SpecialQuery: return any_of(" \"#<>'");
        case EncodeSet::Path: return any_of(" \"#<>?`{}");
        case EncodeSet::Userinfo: return any_of(" \"#<>?`{}/:;=@[\\]^|");
        case EncodeSet::Component: return any_of(" \"#<>?`{}/:;=@[\\]^|$%&+,");
        case EncodeSet::FormUrlencoded: return any_of(" \"#<>?`{}/:;=@[\\]^|$%&+,!'()~");
    }
    return true;
}

void encode_byte(std::string& out, uint8_t b, EncodeSet set) {
    if (in_set(b, set)) {
        out += fmt::format("%{:02X}", b);
    } else {
        out.push_back(static_cast<char>(b));
    }
}

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}
bool is_single_dot(std::string_view s) { return s == "." || lowered(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
    auto l = lowered(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

bool forbidden_host(uint8_t c) {
    return c != 0 && std::strchr("\t\n\r #/:<>?@[\\]^|", c) != nullptr ? true : c == 0;
}
bool forbidden_domain(uint8_t c) { return forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// --- IPv4 ---------------------------------------------------------------

// Parses one IPv4 number; nothing on failure. Values above 2^32 are reported as 2^32 + 1.
std::optional<uint64_t> ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    if (s.empty()) return 0;
    uint64_t v = 0;
    for (char c : s) {
        int d;
        if (radix == 16 && is_hex(c))
            d = hex_value(c);
        else if (radix == 10 && is_digit(c))
            d = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7')
            d = c - '0';
        else
            return std::nullopt;
        v = v * radix + d;
        if (v > (uint64_t{1} << 32)) v = (uint64_t{1} << 32) + 1;
    }
    return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

bool ends_in_a_number(std::string_view s) {
    auto parts = split(s, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    auto last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
    return ipv4_number(last).has_value();
}

std::expected<Host, ParseError> parse_ipv4(std::string_view s) {
    auto parts = split(s, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::unexpected(ParseError::InvalidIpv4Address);
    std::vector<uint64_t> numbers;
    for (auto p : parts) {
        auto n = ipv4_number(p);
        if (!n) return std::unexpected(ParseError::InvalidIpv4Address);
        numbers.push_back(*n);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::unexpected(ParseError::InvalidIpv4Address);
    if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size()))))
        return std::unexpected(ParseError::InvalidIpv4Address);
    uint64_t ipv4 = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
    return Host{Host::Ipv4{static_cast<uint32_t>(ipv4)}};
}

// --- IPv6 ---------------------------------------------------------------

std::expected<Host, ParseError> parse_ipv6(std::string_view in) {
    std::array<uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    size_t p = 0;
    auto at = [&](size_t i) -> int { return i < in.size() ? static_cast<uint8_t>(in[i]) : END; };
    const auto fail = std::unexpected(ParseError::InvalidIpv6Address);
    if (at(p) == ':') {
        if (at(p + 1) != ':') return fail;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != END) {
        if (piece == 8) return fail;
        if (at(p) == ':') {
            if (compress != -1) return fail;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0, length = 0;
        while (length < 4 && is_hex(at(p))) {
            value = value * 16 + hex_value(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return fail;
            p -= length;
            if (piece > 6) return fail;
            int numbers_seen = 0;
            while (at(p) != END) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return fail;
                }
                if (!is_digit(at(p))) return fail;
                while (is_digit(at(p))) {
                    int number = at(p) - '0';
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return fail;
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return fail;
                    ++p;
                }
                address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return fail;
            break;
        } else if (at(p) == ':') {
            ++p;
            if (at(p) == END) return fail;
        } else if (at(p) != END) {
            return fail;
        }
        address[piece] = static_cast<uint16_t>(value);
        ++piece;
    }
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail;
    }
    return Host{Host::Ipv6{address}};
}

// --- domains ------------------------------------------------------------

std::optional<std::string> domain_to_ascii(const std::string& domain) {
    bool ascii =
        std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
    std::string low = lowered(domain);
    bool punycode = low.rfind("xn--", 0) == 0 || low.find(".xn--") != std::string::npos;
    if (ascii && !punycode) return low;

    UErrorCode status = U_ZERO_ERROR;
    // Options as the URL standard sets them: no STD3 rules, no hyphen checks,
    // bidi and joiner checks on, non-transitional processing.
    static UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    if (!idna) return std::nullopt;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    std::string out(domain.size() * 4 + 64, '\0');
    status = U_ZERO_ERROR;
    int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(n), '\0');
        status = U_ZERO_ERROR;
        info = UIDNA_INFO_INITIALIZER;
        n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (info.errors & ~ignored) return std::nullopt;
    out.resize(static_cast<size_t>(n));
    if (out.empty()) return std::nullopt;
    return out;
}

std::expected<Host, ParseError> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input[0] == '[') {
        if (input.back() != ']' || input.size() < 2) return std::unexpected(ParseError::InvalidIpv6Address);
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (is_opaque) {
        for (char c : input)
            if (forbidden_host(static_cast<uint8_t>(c)))
                return std::unexpected(ParseError::InvalidDomainCharacter);
        return Host{Host::Opaque{percent_encode(input, EncodeSet::C0Control)}};
    }
    std::string domain = utf8_lossy(percent_decode(input));
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return std::unexpected(ParseError::IdnaError);
    for (char c : *ascii)
        if (forbidden_domain(static_cast<uint8_t>(c)))
            return std::unexpected(ParseError::InvalidDomainCharacter);
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return Host{Host::Domain{std::move(*ascii)}};
}

}  // namespace

// --- public helpers -----------------------------------------------------

std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
    return default_port(scheme).has_value() || scheme == "file";
}

std::string percent_encode(std::string_view input, EncodeSet set) {
    std::string out;
    out.reserve(input.size());
    for (char c : input) encode_byte(out, static_cast<uint8_t>(c), set);
    return out;
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size() + 0 && is_hex(input[i + 1]) && is_hex(input[i + 2])) {
            out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const char* replacement = "\xEF\xBF\xBD";
    size_t i = 0;
    while (i < bytes.size()) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        int needed;
        uint8_t lower_bound = 0x80, upper_bound = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            needed = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            needed = 2;
            if (b == 0xE0) lower_bound = 0xA0;
            if (b == 0xED) upper_bound = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            needed = 3;
            if (b == 0xF0) lower_bound = 0x90;
            if (b == 0xF4) upper_bound = 0x8F;
        } else {
            out += replacement;
            ++i;
            continue;
        }
        size_t j = i + 1;
        int seen = 0;
        while (seen < needed && j < bytes.size()) {
            uint8_t n = static_cast<uint8_t>(bytes[j]);
            if (n < lower_bound || n > upper_bound) break;
            lower_bound = 0x80;
            upper_bound = 0xBF;
            ++j;
            ++seen;
        }
        if (seen == needed) {
            out.append(bytes.substr(i, j - i));
        } else {
            // The maximal valid prefix becomes one replacement character.
            out += replacement;
        }
        i = j;
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view input) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto piece : split(input, '&')) {
        if (piece.empty()) continue;
        auto eq = piece.find('=');
        std::string name(piece.substr(0, eq));
        std::string value(eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1));
        std::replace(name.begin(), name.end(), '+', ' ');
        std::replace(value.begin(), value.end(), '+', ' ');
        out.emplace_back(utf8_lossy(percent_decode(name)), utf8_lossy(percent_decode(value)));
    }
    return out;
}

std::string form_urlencoded_serialize(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    auto encode = [&out](std::string_view s) {
        for (char c : s) {
            uint8_t b = static_cast<uint8_t>(c);
            if (b == ' ')
                out.push_back('+');
            else if (is_alpha(b) || is_digit(b) || b == '*' || b == '-' || b == '.' || b == '_')
                out.push_back(c);
            else
                out += fmt::format("%{:02X}", b);
        }
    };
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i) out.push_back('&');
        encode(pairs[i].first);
        out.push_back('=');
        encode(pairs[i].second);
    }
    return out;
}

std::string Host::serialize() const {
    return std::visit(
        [](const auto& h) -> std::string {
            using T = std::decay_t<decltype(h)>;
            if constexpr (std::is_same_v<T, Domain>) {
                return h.name;
            } else if constexpr (std::is_same_v<T, Ipv4>) {
                return fmt::format("{}.{}.{}.{}", h.address >> 24, (h.address >> 16) & 0xFF,
                                   (h.address >> 8) & 0xFF, h.address & 0xFF);
            } else if constexpr (std::is_same_v<T, Ipv6>) {
                // Compress the first longest run of two or more zero pieces.
                int best = -1, best_len = 1;
                for (int i = 0; i < 8;) {
                    if (h.pieces[i] != 0) {
                        ++i;
                        continue;
                    }
                    int j = i;
                    while (j < 8 && h.pieces[j] == 0) ++j;
                    if (j - i > best_len) best = i, best_len = j - i;
                    i = j;
                }
                std::string out = "[";
                bool ignore0 = false;
                for (int i = 0; i < 8; ++i) {
                    if (ignore0 && h.pieces[i] == 0) continue;
                    ignore0 = false;
                    if (i == best) {
                        out += i == 0 ? "::" : ":";
                        ignore0 = true;
                        continue;
                    }
                    out += fmt::format("{:x}", h.pieces[i]);
                    if (i != 7) out += ":";
                }
                return out + "]";
            } else if constexpr (std::is_same_v<T, Opaque>) {
                return h.text;
            } else {
                return std::string();
            }
        },
        value);
}

// --- the parser ---------------------------------------------------------

class Parser {
public:
    Parser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

    std::expected<Url, ParseError> run();

private:
    enum class State {
        SchemeStart,
        Scheme,
        NoScheme,
        SpecialRelativeOrAuthority,
        PathOrAuthority,
        Relative,
        RelativeSlash,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        Host,
        Port,
        File,
        FileSlash,
        FileHost,
        PathStart,
        Path,
        OpaquePath,
        Query,
        Fragment,
    };

    int at(size_t i) const { return i < in_.size() ? static_cast<uint8_t>(in_[i]) : END; }
    std::string_view remaining_from(size_t i) const {
        return i < in_.size() ? std::string_view(in_).substr(i) : std::string_view{};
    }
    bool special() const { return is_special_scheme(url_.scheme_); }
    void shorten_path() {
        auto& path = url_.path_;
        if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
        if (!path.empty()) path.pop_back();
    }
    void copy_authority_from_base() {
        url_.username_ = base_->username_;
        url_.password_ = base_->password_;
        url_.host_ = base_->host_;
        url_.port_ = base_->port_;
    }

    std::string in_;
    const Url* base_;
    Url url_;
};

std::expected<Url, ParseError> Parser::run() {
    State state = State::SchemeStart;
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

    // `p` is a signed position so that "go back one" before the start works.
    for (long p = 0;; ++p) {
        const int c = p < 0 ? END : at(static_cast<size_t>(p));
        switch (state) {
            case State::SchemeStart:
                if (is_alpha(c)) {
                    buffer.push_back(lower(static_cast<char>(c)));
                    state = State::Scheme;
                } else {
                    state = State::NoScheme;
                    --p;
                }
                break;

            case State::Scheme:
                if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
                    buffer.push_back(lower(static_cast<char>(c)));
                } else if (c == ':') {
                    url_.scheme_ = buffer;
                    buffer.clear();
                    if (url_.scheme_ == "file") {
                        state = State::File;
                    } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
                        state = State::SpecialRelativeOrAuthority;
                    } else if (special()) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (at(static_cast<size_t>(p) + 1) == '/') {
                        state = State::PathOrAuthority;
                        ++p;
                    } else {
                        url_.opaque_path_ = std::string();
                        state = State::OpaquePath;
                    }
                } else {
                    buffer.clear();
                    url_.scheme_.clear();
                    state = State::NoScheme;
                    p = -1;
                }
                break;

            case State::NoScheme:
                if (!base_ || (base_->has_opaque_path() && c != '#')) {
                    return std::unexpected(base_ ? ParseError::RelativeUrlWithOpaqueBase
                                                 : ParseError::RelativeUrlWithoutBase);
                } else if (base_->has_opaque_path() && c == '#') {
                    url_.scheme_ = base_->scheme_;
                    url_.opaque_path_ = base_->opaque_path_;
                    url_.query_ = base_->query_;
                    url_.fragment_ = std::string();
                    state = State::Fragment;
                } else if (base_->scheme_ != "file") {
                    state = State::Relative;
                    --p;
                } else {
                    state = State::File;
                    --p;
                }
                break;

            case State::SpecialRelativeOrAuthority:
                if (c == '/' && at(static_cast<size_t>(p) + 1) == '/') {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = State::Relative;
                    --p;
                }
                break;

            case State::PathOrAuthority:
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::Relative:
                url_.scheme_ = base_->scheme_;
                if (c == '/' || (special() && c == '\\')) {
                    state = State::RelativeSlash;
                } else {
                    copy_authority_from_base();
                    url_.path_ = base_->path_;
                    url_.query_ = base_->query_;
                    if (c == '?') {
                        url_.query_ = std::string();
                        state = State::Query;
                    } else if (c == '#') {
                        url_.fragment_ = std::string();
                        state = State::Fragment;
                    } else if (c != END) {
                        url_.query_.reset();
                        shorten_path();
                        state = State::Path;
                        --p;
                    }
                }
                break;

            case State::RelativeSlash:
                if (special() && (c == '/' || c == '\\')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = State::Authority;
                } else {
                    copy_authority_from_base();
                    state = State::Path;
                    --p;
                }
                break;

            case State::SpecialAuthoritySlashes:
                state = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && at(static_cast<size_t>(p) + 1) == '/')
                    ++p;
                else
                    --p;
                break;

            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --p;
                }
                break;

            case State::Authority:
                if (c == '@') {
                    if (at_sign_seen) buffer.insert(0, "%40");
                    at_sign_seen = true;
                    for (char ch : buffer) {
                        if (ch == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        encode_byte(password_token_seen ? url_.password_ : url_.username_,
                                    static_cast<uint8_t>(ch), EncodeSet::Userinfo);
                    }
                    buffer.clear();
                } else if (c == END || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                    if (at_sign_seen && buffer.empty()) return std::unexpected(ParseError::HostMissing);
                    p -= static_cast<long>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::Host:
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return std::unexpected(ParseError::HostMissing);
                    auto host = parse_host(buffer, !special());
                    if (!host) return std::unexpected(host.error());
                    url_.host_ = std::move(*host);
                    buffer.clear();
                    state = State::Port;
                } else if (c == END || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                    --p;
                    if (special() && buffer.empty()) return std::unexpected(ParseError::EmptyHost);
                    auto host = parse_host(buffer, !special());
                    if (!host) return std::unexpected(host.error());
                    url_.host_ = std::move(*host);
                    buffer.clear();
                    state = State::PathStart;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::Port:
                if (is_digit(c)) {
                    buffer.push_back(static_cast<char>(c));
                    // Leading zeros are allowed; the value must stay within 16 bits.
                    size_t first = buffer.find_first_not_of('0');
                    if (first != std::string::npos && buffer.size() - first > 5)
                        return std::unexpected(ParseError::InvalidPort);
                } else if (c == END || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                    if (!buffer.empty()) {
                        unsigned long port = std::stoul(buffer);
                        if (port > 65535) return std::unexpected(ParseError::InvalidPort);
                        if (default_port(url_.scheme_) == port)
                            url_.port_.reset();
                        else
                            url_.port_ = static_cast<uint16_t>(port);
                        buffer.clear();
                    }
                    state = State::PathStart;
                    --p;
                } else {
                    return std::unexpected(ParseError::InvalidPort);
                }
                break;

            case State::File:
                url_.scheme_ = "file";
                url_.host_ = Host{Host::Empty{}};
                if (c == '/' || c == '\\') {
                    state = State::FileSlash;
                } else if (base_ && base_->scheme_ == "file") {
                    url_.host_ = base_->host_;
                    url_.path_ = base_->path_;
                    url_.query_ = base_->query_;
                    if (c == '?') {
                        url_.query_ = std::string();
                        state = State::Query;
                    } else if (c == '#') {
                        url_.fragment_ = std::string();
                        state = State::Fragment;
                    } else if (c != END) {
                        url_.query_.reset();
                        if (!starts_with_windows_drive_letter(remaining_from(static_cast<size_t>(p))))
                            shorten_path();
                        else
                            url_.path_.clear();
                        state = State::Path;
                        --p;
                    }
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state = State::FileHost;
                } else {
                    if (base_ && base_->scheme_ == "file") {
                        url_.host_ = base_->host_;
                        if (!starts_with_windows_drive_letter(remaining_from(static_cast<size_t>(p))) &&
                            !base_->path_.empty() && is_normalized_windows_drive_letter(base_->path_[0]))
                            url_.path_.push_back(base_->path_[0]);
                    }
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileHost:
                if (c == END || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (is_windows_drive_letter(buffer)) {
                        state = State::Path;
                    } else if (buffer.empty()) {
                        url_.host_ = Host{Host::Empty{}};
                        state = State::PathStart;
                    } else {
                        auto host = parse_host(buffer, !special());
                        if (!host) return std::unexpected(host.error());
                        if (auto* d = std::get_if<Host::Domain>(&host->value); d && d->name == "localhost")
                            host = Host{Host::Empty{}};
                        url_.host_ = std::move(*host);
                        buffer.clear();
                        state = State::PathStart;
                    }
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::PathStart:
                if (special()) {
                    state = State::Path;
                    if (c != '/' && c != '\\') --p;
                } else if (c == '?') {
                    url_.query_ = std::string();
                    state = State::Query;
                } else if (c == '#') {
                    url_.fragment_ = std::string();
                    state = State::Fragment;
                } else if (c != END) {
                    state = State::Path;
                    if (c != '/') --p;
                }
                break;

            case State::Path:
                if (c == END || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
                    const bool slash = c == '/' || (special() && c == '\\');
                    if (is_double_dot(buffer)) {
                        shorten_path();
                        if (!slash) url_.path_.emplace_back();
                    } else if (is_single_dot(buffer) && !slash) {
                        url_.path_.emplace_back();
                    } else if (!is_single_dot(buffer)) {
                        if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer))
                            buffer[1] = ':';
                        url_.path_.push_back(buffer);
                    }
                    buffer.clear();
                    if (c == '?') {
                        url_.query_ = std::string();
                        state = State::Query;
                    } else if (c == '#') {
                        url_.fragment_ = std::string();
                        state = State::Fragment;
                    }
                } else {
                    encode_byte(buffer, static_cast<uint8_t>(c), EncodeSet::Path);
                }
                break;

            case State::OpaquePath:
                if (c == '?') {
                    url_.query_ = std::string();
                    state = State::Query;
                } else if (c == '#') {
                    url_.fragment_ = std::string();
                    state = State::Fragment;
                } else if (c != END) {
                    encode_byte(*url_.opaque_path_, static_cast<uint8_t>(c), EncodeSet::C0Control);
                }
                break;

            case State::Query:
                if (c == '#' || c == END) {
                    *url_.query_ +=
                        percent_encode(buffer, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
                    buffer.clear();
                    if (c == '#') {
                        url_.fragment_ = std::string();
                        state = State::Fragment;
                    }
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::Fragment:
                if (c != END) encode_byte(*url_.fragment_, static_cast<uint8_t>(c), EncodeSet::Fragment);
                break;
        }
        if (c == END && p >= static_cast<long>(in_.size())) break;
    }
    url_.serialize();
    return std::move(url_);
}

// --- Url ----------------------------------------------------------------

std::expected<Url, ParseError> Url::parse_with_base(std::string_view input, const Url* base) {
    // Leading and trailing C0 controls and spaces go, and so do tabs and newlines
    // anywhere; the rest is read as UTF-8.
    size_t start = 0, end = input.size();
    while (start < end && static_cast<uint8_t>(input[start]) <= 0x20) ++start;
    while (end > start && static_cast<uint8_t>(input[end - 1]) <= 0x20) --end;
    std::string cleaned;
    cleaned.reserve(end - start);
    for (size_t i = start; i < end; ++i)
        if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') cleaned.push_back(input[i]);
    return Parser(utf8_lossy(cleaned), base).run();
}

std::expected<Url, ParseError> Url::parse(std::string_view input) { return parse_with_base(input, nullptr); }

std::expected<Url, ParseError> Url::join(std::string_view input) const {
    return parse_with_base(input, this);
}

std::optional<std::string> Url::host_str() const {
    if (!host_) return std::nullopt;
    return host_->serialize();
}

std::optional<uint16_t> Url::port_or_known_default() const {
    if (port_) return port_;
    return default_port(scheme_);
}

std::string Url::path() const {
    if (opaque_path_) return *opaque_path_;
    std::string out;
    for (const auto& segment : path_) out += "/" + segment;
    return out;
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::vector<std::pair<std::string, std::string>> Url::query_pairs() const {
    if (!query_) return {};
    return form_urlencoded_parse(*query_);
}

void Url::set_query(std::optional<std::string_view> query) {
    if (query)
        query_ = percent_encode(*query, is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
    else
        query_.reset();
    serialize();
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
    if (fragment)
        fragment_ = percent_encode(*fragment, EncodeSet::Fragment);
    else
        fragment_.reset();
    serialize();
}

void Url::serialize() {
    std::string out = scheme_ + ":";
    if (host_) {
        out += "//";
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) out += ":" + password_;
            out += "@";
        }
        out += host_->serialize();
        if (port_) out += ":" + std::to_string(*port_);
    } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
        out += "/.";
    }
    out += path();
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    href_ = std::move(out);
}

}  // namespace vindle::url
