// Parses arbitrary text as a URL, alone and against a base; a URL that parses
// must parse again from its own serialisation to the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const auto base = vindle::url::Url::parse("https://user@example.com:8080/dir/page.html?q=1#f");
    for (const vindle::url::Url* b : {static_cast<const vindle::url::Url*>(nullptr), &*base}) {
        auto u = vindle::url::Url::parse_with_base(text, b);
        if (!u) continue;
        auto again = vindle::url::Url::parse(u->as_str());
        if (!again || again->as_str() != u->as_str()) __builtin_trap();
        (void)u->query_pairs();
    }
    return 0;
}
