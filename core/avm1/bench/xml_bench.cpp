// XML.parseXML's work (a document's tree built under its root) on a 10 MB
// document against `xmllint --noout` on the same text as a file, in the same
// run. Ours is timed inside the arena (manual time), the anchor as the whole
// xmllint process. Figure: parse_xml_10mb_ours / parse_xml_10mb_anchor.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/avm1/activation.hpp"
#include "core/avm1/globals/data/xml_node.hpp"
#include "core/avm1/runtime.hpp"

namespace {

using namespace vindle;

// Both benchmarks read this one string, which the static initializer builds on the first call, so
// the parser and xmllint get the same bytes. The loop tests the size before it adds an item, so
// the text passes 10 << 20 = 10485760 bytes by less than one item plus the closing tag.
const std::string& document() {
    static const std::string doc = [] {
        std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n";
        for (int i = 0; d.size() < 10u << 20; ++i) {
            // The remainder keeps the price's whole part within 0 to 996: item 1000 gets "3.95".
            d += "  <item id=\"i" + std::to_string(i) + "\" kind='book' price=\"" + std::to_string(i % 997) +
                 ".95\">\n    <title>Title number " + std::to_string(i) +
                 " &amp; more</title>\n    <note><![CDATA[<raw> text]]></note><!-- c -->\n    <empty "
                 "a=\"1\"/>\n"
                 "  </item>\n";
        }
        d += "</catalog>\n";
        return d;
    }();
    return doc;
}

// The arena's root object. Its trace has to pass on to both members, or the collector would miss
// what they hold. The interner is declared first because avm1 is constructed from it.
struct XmlBenchRoot final : gc::Object {
    explicit XmlBenchRoot(gc::Mutation& mc) : interner(mc), avm1(mc, interner) {}
    void trace(gc::Tracer& t) const override {
        interner.trace(t);
        avm1.trace(t);
    }
    common::AvmStringInterner interner;
    avm1::Avm1 avm1;
};

void parse_xml_10mb_ours(benchmark::State& state) {
    const std::string& doc = document();
    for (auto _ : state) {
        // A new arena for each iteration keeps one run's tree out of the next run's heap. Its
        // setup lies before t0 and is not timed.
        gc::Arena<XmlBenchRoot> arena([](gc::Mutation& mc) { return mc.alloc<XmlBenchRoot>(mc); });
        arena.mutate([&](gc::Mutation& mc, XmlBenchRoot& root) {
            UpdateContext ctx(mc, root.interner);
            ctx.avm1 = &root.avm1;
            ctx.avm1_run_start = std::chrono::steady_clock::now();
            avm1::ActivationId id;
            id.name = "[Bench]";
            auto a = avm1::Activation::from_nothing(ctx, std::move(id), 8);
            avm1::Object self = avm1::obj::new_without_proto(mc);
            const auto t0 = std::chrono::steady_clock::now();
            auto xml = avm1::xml_doc::create(a, self);
            auto r = avm1::xml_doc::parse(a, xml, wstr::WStr(std::string_view(doc)), true);
            const auto t1 = std::chrono::steady_clock::now();
            // SkipWithError does not leave the body, so the iteration time is still set below and
            // the loop ends at its next test.
            if (!r) state.SkipWithError("parse error");
            state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(parse_xml_10mb_ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void parse_xml_10mb_anchor(benchmark::State& state) {
    const auto path =
        std::filesystem::temp_directory_path() / ("vindle_parse_xml_" + std::to_string(::getpid()) + ".xml");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it. Binary mode keeps the newlines as they are.
    std::ofstream(path, std::ios::binary) << document();
    const std::string cmd = "xmllint --noout --huge " + path.string();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The measured time includes the start of the shell that std::system runs and of xmllint
        // itself.
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("xmllint failed");
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    std::filesystem::remove(path);
}
BENCHMARK(parse_xml_10mb_anchor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
