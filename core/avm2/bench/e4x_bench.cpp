// E4X over a 10 MB document against libxml2 on the same text: parsing
// (`E4XNode::parse_text` / `xmlReadMemory`), printing (`to_xml_string` /
// `xmlDocDumpMemory`) and collecting the elements named "item" at any depth
// (`E4XNode::descendants` / the XPath `//item`). Each parse iteration runs in
// a mutation scope of its own and the arena is collected between them, as
// libxml2 frees each document.
#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <string>

#include "core/avm2/avm2.hpp"
#include "core/avm2/e4x/names.hpp"
#include "core/avm2/e4x/node.hpp"
#include "core/avm2/e4x/serializer.hpp"
#include "core/avm2/tests/stand_in.hpp"

namespace {

using namespace vindle;
using namespace vindle::avm2;

// Items with attributes, text, an entity and one nested level.
const std::string& document() {
    // Built on the first call and then shared, so both libraries read identical text.
    static const std::string doc = [] {
        std::string s = "<root xmlns:p=\"urn:p\">";
        // The size is tested before an item is added, so the text ends slightly above 10,485,760
        // bytes, by at most one item and the closing tag.
        for (size_t i = 0; s.size() < (10u << 20); ++i) {
            const std::string n = std::to_string(i);
            // For i = 7 the outer item has id 7 and the nested one id in7. Both are called item,
            // so a search at any depth finds two per turn and has to continue inside a match. The
            // entity has to be decoded when parsing and escaped again when printing.
            s += "<item id=\"" + n + "\" p:kind=\"k" + n + "\"><name>item " + n +
                 " &amp; more</name><group><item id=\"in" + n + "\">" + n + "</item></group></item>";
        }
        s += "</root>";
        return s;
    }();
    return doc;
}

// An arena with a VM in its root. The VM keeps the address of builder, which is declared before
// arena so that it is destroyed after it.
struct Fixture {
    testing::PlainErrorBuilder builder;
    gc::Arena<testing::TestRoot> arena{[](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }};
    Fixture() {
        arena.mutate([&](gc::Mutation&, testing::TestRoot& root) { root.avm2->error_builder = &builder; });
    }
    // Each call opens a mutation scope and a new activation on the same VM. Nodes and strings made
    // by f belong to that scope and should not be carried out of it.
    template <class F>
    void run(F&& f) {
        arena.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            Activation act = Activation::from_nothing(*root.avm2, mc);
            f(act);
        });
    }
};

// Making the script string is part of this call, so parse_ours times it too. The text has one root
// element, so a failure or any other number of top-level nodes aborts the run instead of timing
// the wrong tree.
E4XNode parse(Activation& act, const std::string& text) {
    auto r = E4XNode::parse_text(act, common::AvmString::new_utf8(act.gc(), text), {});
    if (!r || r->size() != 1) std::abort();
    return r->front();
}

void parse_ours(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        f.run([&](Activation& act) { benchmark::DoNotOptimize(parse(act, document()).data().get()); });
        // Runs after the scope has closed, when no local holds the tree any more. It is timed,
        // just as xmlFreeDoc is in the anchor.
        f.arena.collect_all();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(parse_ours)->Unit(benchmark::kMillisecond);

void parse_anchor(benchmark::State& state) {
    for (auto _ : state) {
        // The cast to int holds because the text is about ten million bytes, far below the limit
        // of 2^31 - 1.
        xmlDocPtr doc =
            xmlReadMemory(document().data(), static_cast<int>(document().size()), "doc.xml", nullptr, 0);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(parse_anchor)->Unit(benchmark::kMillisecond);

void print_ours(benchmark::State& state) {
    Fixture f;
    // The loop runs inside the scope that parsed the tree, so root stays valid and parsing is done
    // before the timer starts.
    f.run([&](Activation& act) {
        E4XNode root = parse(act, document());
        XmlSettings settings;
        // xmlDocDumpMemory adds no indentation, so ours must not either, or the outputs would
        // differ in size.
        settings.pretty_printing = false;
        for (auto _ : state) benchmark::DoNotOptimize(to_xml_string(act.gc(), root, settings).len());
    });
}
// No collection runs between passes here, so the fixed count bounds how many ten-megabyte strings
// one scope makes. The anchor uses the same count.
BENCHMARK(print_ours)->Unit(benchmark::kMillisecond)->Iterations(5);

void print_anchor(benchmark::State& state) {
    xmlDocPtr doc =
        xmlReadMemory(document().data(), static_cast<int>(document().size()), "doc.xml", nullptr, 0);
    for (auto _ : state) {
        xmlChar* out = nullptr;
        int size = 0;
        // Allocates a new buffer on each pass, which the caller owns and releases with xmlFree.
        xmlDocDumpMemory(doc, &out, &size);
        benchmark::DoNotOptimize(size);
        xmlFree(out);
    }
    xmlFreeDoc(doc);
}
BENCHMARK(print_anchor)->Unit(benchmark::kMillisecond)->Iterations(5);

void descendants_ours(benchmark::State& state) {
    Fixture f;
    f.run([&](Activation& act) {
        E4XNode root = parse(act, document());
        const Multiname name = handle_input_multiname(
            string_to_multiname(act, common::AvmString::new_utf8(act.gc(), "item")), act, std::nullopt);
        for (auto _ : state) {
            // A new list for each pass, so the count covers one search and the list's growth is
            // timed.
            E4XNodeList found;
            root.descendants(name, found);
            benchmark::DoNotOptimize(found.size());
        }
    });
}
BENCHMARK(descendants_ours)->Unit(benchmark::kMillisecond);

void descendants_anchor(benchmark::State& state) {
    xmlDocPtr doc =
        xmlReadMemory(document().data(), static_cast<int>(document().size()), "doc.xml", nullptr, 0);
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    for (auto _ : state) {
        // An unprefixed XPath name matches elements in no namespace. The items qualify because the
        // root declares just the prefix p and no default namespace.
        xmlXPathObjectPtr r = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//item"), ctx);
        // nodesetval can be null when nothing matches, which counts as 0.
        benchmark::DoNotOptimize(r->nodesetval ? r->nodesetval->nodeNr : 0);
        // Frees the result and its node set, but not the nodes, which belong to doc.
        xmlXPathFreeObject(r);
    }
    xmlXPathFreeContext(ctx);
    xmlFreeDoc(doc);
}
BENCHMARK(descendants_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
