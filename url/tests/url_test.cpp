#include "url/url.hpp"

#include <gtest/gtest.h>

using namespace vindle::url;

namespace {

struct Case {
    const char* input;
    const char* base;
    const char* href;  // nullptr: the parse fails
};

// Expected serialisations cross-checked with an independent WHATWG URL implementation.
const Case CASES[] = {
    {"http://example.com/a/b/../c/./d?x=1#f", nullptr, "http://example.com/a/c/d?x=1#f"},
    {"HTTP://EXAMPLE.COM:80/", nullptr, "http://example.com/"},
    {"https://user:pa ss@host.com:8443/p", nullptr, "https://user:pa%20ss@host.com:8443/p"},
    {"../movies/intro.swf", "https://example.com/games/index.html?x=1",
     "https://example.com/movies/intro.swf"},
    {"?q=2", "http://a/b/c?d", "http://a/b/c?q=2"},
    {"#frag", "http://a/b/c?d#e", "http://a/b/c?d#frag"},
    {"//other.org/x", "https://a/b", "https://other.org/x"},
    {"/abs", "http://a:81/b/c", "http://a:81/abs"},
    {"file:///C:/Games/movie.swf", nullptr, "file:///C:/Games/movie.swf"},
    {"file:///home/u/movie.swf", nullptr, "file:///home/u/movie.swf"},
    {"movie2.swf", "file:///home/u/movie.swf", "file:///home/u/movie2.swf"},
    {"C|/x", "file:///home/u/movie.swf", "file:///C:/x"},
    {"file://localhost/etc/x", nullptr, "file:///etc/x"},
    {"FILE:///tmp/a b.swf", nullptr, "file:///tmp/a%20b.swf"},
    {"http://[::1]:8080/", nullptr, "http://[::1]:8080/"},
    {"http://[2001:db8:0:0:1:0:0:1]/", nullptr, "http://[2001:db8::1:0:0:1]/"},
    {"http://[::ffff:192.168.0.1]/", nullptr, "http://[::ffff:c0a8:1]/"},
    {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
    {"http://192.168.0.257/", nullptr, nullptr},
    {"http://1.2.3.4.5/", nullptr, nullptr},
    {"http://b\u00fccher.de/", nullptr, "http://xn--bcher-kva.de/"},
    {"http://xn--bcher-kva.de/", nullptr, "http://xn--bcher-kva.de/"},
    {"http://ex%41mple.com/", nullptr, "http://example.com/"},
    {"mailto:someone@example.com", nullptr, "mailto:someone@example.com"},
    {"data:text/plain,hi there", nullptr, "data:text/plain,hi there"},
    {"javascript:alert(1)", nullptr, "javascript:alert(1)"},
    {"non-special://host/p?q#f", nullptr, "non-special://host/p?q#f"},
    {"sc://\u00f1/x", nullptr, "sc://%C3%B1/x"},
    {"http://example.com/\u00e4?\u00e4=\u00fc#\u00fc", nullptr,
     "http://example.com/%C3%A4?%C3%A4=%C3%BC#%C3%BC"},
    {"http://example.com/a\\b\\c", nullptr, "http://example.com/a/b/c"},
    {"  http://example.com/\t\npath  ", nullptr, "http://example.com/path"},
    {"http://example.com/%2e%2E/x", nullptr, "http://example.com/x"},
    {"http://ex ample.com/", nullptr, nullptr},
    {"http://example.com:65536/", nullptr, nullptr},
    {"http://example.com:99999999999/", nullptr, nullptr},
    {"http://example.com:/", nullptr, "http://example.com/"},
    {"http://@example.com/", nullptr, "http://example.com/"},
    {"http://a@b@c/", nullptr, "http://a%40b@c/"},
    {"http:///x", nullptr, "http://x/"},
    {"http://", nullptr, nullptr},
    {"movie.swf", nullptr, nullptr},
    {"x", "mailto:a@b", nullptr},
    {"#y", "mailto:a@b", "mailto:a@b#y"},
    {"http://example.com/?a=1&&b=x+y&c&a=%41#frag", nullptr, "http://example.com/?a=1&&b=x+y&c&a=%41#frag"},
    {"https://example.com/'q'?'q'", nullptr, "https://example.com/'q'?%27q%27"},
    {"sc:/a/../..//b", nullptr, "sc:/.//b"},
    {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, nullptr},
    {"http://[::1.2.3]/", nullptr, nullptr},
    {"http://%zz.com/", nullptr, nullptr},
    {"http://a.b.c.0x10/", nullptr, nullptr},
    {"http://example.com/foo/bar/..", nullptr, "http://example.com/foo/"},
    {"file:/C|/a/../../b", nullptr, "file:///C:/b"},
};

}  // namespace

TEST(Url, ParsesAndSerialisesLikeTheStandard) {
    for (const auto& c : CASES) {
        std::optional<Url> base;
        if (c.base) {
            auto b = Url::parse(c.base);
            ASSERT_TRUE(b) << c.base;
            base = *b;
        }
        auto u = Url::parse_with_base(c.input, base ? &*base : nullptr);
        if (c.href) {
            ASSERT_TRUE(u) << c.input << ": " << to_string(u.error());
            EXPECT_EQ(u->as_str(), c.href) << c.input;
            // A serialisation parses back to itself.
            auto again = Url::parse(u->as_str());
            ASSERT_TRUE(again) << u->as_str();
            EXPECT_EQ(again->as_str(), u->as_str());
        } else {
            EXPECT_FALSE(u) << c.input << " gave " << u->as_str();
        }
    }
}

TEST(Url, Components) {
    auto u = Url::parse("HTTPS://User:Pw@Example.COM:8443/a/b?x=1#top");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme(), "https");
    EXPECT_EQ(u->username(), "User");
    EXPECT_EQ(u->password(), "Pw");
    EXPECT_EQ(u->host_str(), "example.com");
    EXPECT_EQ(u->port(), 8443);
    EXPECT_EQ(u->path(), "/a/b");
    EXPECT_EQ(u->query(), "x=1");
    EXPECT_EQ(u->fragment(), "top");
    EXPECT_TRUE(u->is_special());

    auto web = Url::parse("http://example.com/");
    EXPECT_EQ(web->port(), std::nullopt);
    EXPECT_EQ(web->port_or_known_default(), 80);

    auto mail = Url::parse("mailto:a@b");
    EXPECT_TRUE(mail->has_opaque_path());
    EXPECT_FALSE(mail->host());

    auto ip = Url::parse("http://[::1]/");
    EXPECT_TRUE(std::holds_alternative<Host::Ipv6>(ip->host()->value));
}

TEST(Url, ErrorsHaveTexts) {
    EXPECT_EQ(to_string(Url::parse("movie.swf").error()), "relative URL without a base");
    EXPECT_EQ(Url::parse("http://example.com:70000/").error(), ParseError::InvalidPort);
    EXPECT_EQ(Url::parse("http://[::1/").error(), ParseError::InvalidIpv6Address);
    EXPECT_EQ(Url::parse("http://1.2.3.300/").error(), ParseError::InvalidIpv4Address);
}

TEST(Url, QueryPairsFollowFormRules) {
    auto u = Url::parse("http://example.com/m.swf?a=1&&b=x+y&c&a=%41#frag");
    ASSERT_TRUE(u);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"a", "1"}, {"b", "x y"}, {"c", ""}, {"a", "A"}};
    EXPECT_EQ(u->query_pairs(), expected);
    EXPECT_TRUE(Url::parse("http://example.com/")->query_pairs().empty());
}

TEST(Url, SetQueryAndFragmentReserialise) {
    auto u = *Url::parse("http://example.com/a?old#f");
    u.set_query("name=a b&x=\"y\"");
    EXPECT_EQ(u.as_str(), "http://example.com/a?name=a%20b&x=%22y%22#f");
    u.set_query(std::nullopt);
    u.set_fragment(std::nullopt);
    EXPECT_EQ(u.as_str(), "http://example.com/a");
}

TEST(FormUrlencoded, ParseAndSerialise) {
    auto pairs = form_urlencoded_parse("x=%E2%82%AC&bad=%FF&plus=1%2B1&=v&k=");
    std::vector<std::pair<std::string, std::string>> expected = {
        {"x", "\xE2\x82\xAC"}, {"bad", "\xEF\xBF\xBD"}, {"plus", "1+1"}, {"", "v"}, {"k", ""}};
    EXPECT_EQ(pairs, expected);
    EXPECT_EQ(form_urlencoded_serialize({{"a b", "c&d=é"}, {"*-._", "~"}}), "a+b=c%26d%3D%C3%A9&*-._=%7E");
}

TEST(PercentEncoding, SetsAndDecoding) {
    EXPECT_EQ(percent_encode("a b/c?d", EncodeSet::Path), "a%20b/c%3Fd");
    EXPECT_EQ(percent_encode("a b/c", EncodeSet::Component), "a%20b%2Fc");
    EXPECT_EQ(percent_encode("\x7F\x01", EncodeSet::C0Control), "%7F%01");
    EXPECT_EQ(percent_decode("%41%4a%zz%4"), "AJ%zz%4");
}

TEST(Utf8Lossy, ReplacesMaximalInvalidPrefixes) {
    struct C {
        std::string in, out;
    };
    const C cases[] = {
        {"abc", "abc"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xFF", "\xEF\xBF\xBD"},
        {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated sequence: one replacement
        {"\xE2\x82x", "\xEF\xBF\xBDx"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogates are invalid
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}
