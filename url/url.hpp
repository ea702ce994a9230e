#pragma once
// URLs as the WHATWG URL Standard defines them: parsing (absolute, or relative to
// a base), serialising, percent-encoding and application/x-www-form-urlencoded
// parsing and serialising.
//
//     auto base = vindle::url::Url::parse("https://example.com/games/index.html?x=1");
//     auto swf = base->join("../movies/intro.swf");   // https://example.com/movies/intro.swf
//     for (auto& [name, value] : base->query_pairs()) ...
//
// A Url is a value: its components are kept apart and its serialisation (`href`)
// is rebuilt whenever one of them changes.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vindle::url {

enum class ParseError : uint8_t {
    EmptyHost,
    IdnaError,
    InvalidPort,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidDomainCharacter,
    RelativeUrlWithoutBase,
    RelativeUrlWithOpaqueBase,
    HostMissing,
};

// The display text of a parse error.
std::string_view to_string(ParseError e);

// A host: a domain (ASCII, lower case), an IPv4 or IPv6 address, an opaque host
// (non-special schemes) or the empty host.
struct Host {
    struct Domain {
        std::string name;
        bool operator==(const Domain&) const = default;
    };
    struct Ipv4 {
        uint32_t address;
        bool operator==(const Ipv4&) const = default;
    };
    struct Ipv6 {
        std::array<uint16_t, 8> pieces;
        bool operator==(const Ipv6&) const = default;
    };
    struct Opaque {
        std::string text;
        bool operator==(const Opaque&) const = default;
    };
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    std::variant<Domain, Ipv4, Ipv6, Opaque, Empty> value;

    std::string serialize() const;
    bool operator==(const Host&) const = default;
};

class Url {
public:
    // Compiled once in url.cpp: defined here, every file reading this header would
    // instantiate the copies of the host's variant.
    Url();
    Url(const Url&);
    Url(Url&&) noexcept;
    Url& operator=(const Url&);
    Url& operator=(Url&&) noexcept;
    ~Url();

    // Parses an absolute URL.
    static std::expected<Url, ParseError> parse(std::string_view input);
    // Parses `input` relative to this URL.
    std::expected<Url, ParseError> join(std::string_view input) const;
    // Parses `input` relative to `base` (no base: absolute only).
    static std::expected<Url, ParseError> parse_with_base(std::string_view input, const Url* base);

    // The serialisation (href).
    const std::string& as_str() const { return href_; }

    // The scheme, lower case, without ":".
    const std::string& scheme() const { return scheme_; }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    const std::optional<Host>& host() const { return host_; }
    // The serialised host, or nothing.
    std::optional<std::string> host_str() const;
    // The port when it is not the scheme's default.
    std::optional<uint16_t> port() const { return port_; }
    std::optional<uint16_t> port_or_known_default() const;
    // The serialised path ("/a/b", or the opaque path of e.g. "mailto:x").
    std::string path() const;
    const std::vector<std::string>& path_segments() const { return path_; }
    bool has_opaque_path() const { return opaque_path_.has_value(); }
    // Query and fragment without their "?" and "#".
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    bool is_special() const;

    // The query decoded as application/x-www-form-urlencoded pairs.
    std::vector<std::pair<std::string, std::string>> query_pairs() const;

    // Replaces the query (percent-encoding what needs it) or removes it.
    void set_query(std::optional<std::string_view> query);
    void set_fragment(std::optional<std::string_view> fragment);

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

private:
    friend class Parser;
    void serialize();

    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<Host> host_;
    std::optional<uint16_t> port_;
    std::vector<std::string> path_;
    std::optional<std::string> opaque_path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::string href_;
};

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80,
// "wss" 443, "ftp" 21), or nothing.
std::optional<uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

enum class EncodeSet : uint8_t {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
    Component,
    FormUrlencoded
};

// Percent-encodes every byte of `input` that is in the set (bytes above 0x7E are
// in every set).
std::string percent_encode(std::string_view input, EncodeSet set);
// Decodes "%XX" sequences to bytes; anything else is kept as it is.
std::string percent_decode(std::string_view input);

// application/x-www-form-urlencoded: "+" is a space, %XX a byte, the bytes are
// read as UTF-8 with invalid sequences replaced by U+FFFD; empty pieces between
// "&" are skipped; a piece without "=" is a name with an empty value.
std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view input);
std::string form_urlencoded_serialize(const std::vector<std::pair<std::string, std::string>>& pairs);

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace vindle::url
