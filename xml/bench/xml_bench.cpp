// The pull reader over a 10 MB document against libxml2, the parser that
// `xmllint --noout` runs, on the same bytes (and xmllint itself on the same file).
// Report ours / anchor.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include "xml/reader.hpp"

namespace {

// About 10 MB: records with attributes, text with references, CDATA and comments.
const std::string& document() {
    // Built on the first call and kept for the whole run, so both in-process benchmarks read the
    // same bytes and building the text stays outside their timed loops.
    static const std::string doc = [] {
        std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n";
        // The shift binds before the comparison, so the limit is 10 * 1048576 = 10485760 bytes.
        // The size is tested before each record, so the last record may run slightly past it.
        for (int i = 0; d.size() < 10u << 20; ++i) {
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

// The process id in the name keeps benchmark runs going on at the same time from writing to one
// file.
const std::string& document_file() {
    static const std::string path = [] {
        auto p = std::filesystem::temp_directory_path() /
                 ("vindle_xml_bench_" + std::to_string(::getpid()) + ".xml");
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before the path is handed out.
        std::ofstream(p, std::ios::binary) << document();
        return p.string();
    }();
    return path;
}

void parse_10mb_ours(benchmark::State& state) {
    const std::string& doc = document();
    for (auto _ : state) {
        vindle::xml::Reader r(doc);
        size_t n = 0;
        while (true) {
            auto ev = r.next();
            if (!ev || ev->kind == vindle::xml::EventKind::Eof) break;
            // Attributes are parsed only as the iterator walks them, so this loop is needed for
            // their cost to count. Adding the value sizes to n makes the result depend on them.
            if (ev->kind == vindle::xml::EventKind::Start || ev->kind == vindle::xml::EventKind::Empty)
                for (auto it = ev->attributes(); auto a = it.next();) n += (*a)->value.size();
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(parse_10mb_ours)->Unit(benchmark::kMillisecond);

void parse_10mb_anchor(benchmark::State& state) {
    const std::string& doc = document();
    for (auto _ : state) {
        // The length parameter is an int, which a document of just over 10 MB fits. The call
        // builds a whole tree, and freeing it below is timed as well.
        xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "bench.xml", nullptr,
                                    XML_PARSE_NONET | XML_PARSE_HUGE);
        benchmark::DoNotOptimize(d);
        xmlFreeDoc(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(parse_10mb_anchor)->Unit(benchmark::kMillisecond);

// The xmllint program on the same document as a file (includes its start-up).
void parse_10mb_anchor_xmllint(benchmark::State& state) {
    // Calling document_file() here writes the file before timing starts.
    const std::string cmd = "xmllint --noout --huge " + document_file();
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("xmllint failed");
            break;
        }
    }
}
BENCHMARK(parse_10mb_anchor_xmllint)->Unit(benchmark::kMillisecond);

}  // namespace
