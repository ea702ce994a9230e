// Bytes as E4X text. The first byte picks the parse settings (bit 0 comments
// kept, bit 1 processing instructions kept, bit 2 white space kept); the rest
// is the text, read as UTF-8 leniently. A text that parses must print without
// pretty printing to a text that parses again to an equal tree (both
// normalised: ignored markup can leave text nodes side by side).
#include <cstddef>
#include <cstdint>

#include "base/fatal.hpp"
#include "core/avm2/e4x/node.hpp"
#include "core/avm2/e4x/serializer.hpp"
#include "core/avm2/tests/stand_in.hpp"

namespace {

using namespace vindle;
using namespace vindle::avm2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    E4XParseOptions options;
    options.ignore_comments = (data[0] & 1) == 0;
    options.ignore_processing_instructions = (data[0] & 2) == 0;
    options.ignore_whitespace = (data[0] & 4) == 0;
    testing::PlainErrorBuilder builder;
    gc::Arena<testing::TestRoot> arena([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); });
    arena.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
        root.avm2->error_builder = &builder;
        Activation act = Activation::from_nothing(*root.avm2, mc);
        auto text = common::AvmString::new_utf8_bytes(mc, std::span(data + 1, size - 1));
        auto first = E4XNode::parse_text(act, text, options);
        if (!first) return;
        XmlSettings flat;
        flat.pretty_printing = false;
        for (auto& node : *first) {
            auto printed = to_xml_string(mc, node, flat);
            auto again = E4XNode::parse_text(act, printed, options);
            if (!again) fatal("printed E4X text does not parse again");
            if (node.is_element()) {
                node.normalize(mc);
                for (auto& n : *again) n.normalize(mc);
            }
            if (node.is_text_like() && node.value().is_empty()) continue;  // prints as nothing
            if (again->size() != 1 || !node.equals((*again)[0]))
                fatal("printed E4X text parses to another tree");
        }
    });
    return 0;
}
