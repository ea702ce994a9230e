// The TOML reader on outside text (bundles bring their own TOML): it never
// crashes, an accepted document renders back to the same bytes, and an edited
// document still reads, with the edit in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "toml/toml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = vindle::toml::Document::parse(text);
    if (!doc) return 0;
    if (doc->to_string() != text) std::abort();
    doc->root().insert("fuzz_key", vindle::toml::Item::string("x\"y"));
    auto& sub = *doc->root().insert("fuzz_table", vindle::toml::Item::table()).as_table_mut();
    sub.insert("n", vindle::toml::Item::floating(0.5));
    auto again = vindle::toml::Document::parse(doc->to_string());
    if (!again) std::abort();
    const auto* k = again->root().get("fuzz_key");
    if (!k || !k->as_string() || *k->as_string() != "x\"y") std::abort();
    return 0;
}
