// About 1 MB of text-field HTML (paragraphs, fonts, styles, links, entities, line
// breaks) read into formatted text and written back.
//
// Anchor: libxml2's HTML reader (htmlReadMemory) building and freeing a document
// of the same bytes, then writing it out (htmlDocDumpMemory). ours / anchor is the
// cost of our reader and writer against a general HTML parser and serialiser.

#include <benchmark/benchmark.h>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>

#include <string>

#include "core/html/html_writer.hpp"
#include "core/html/text_format.hpp"

namespace vindle::html {
namespace {

const std::string& html_megabyte() {
    static const std::string text = [] {
        const std::string_view pieces[] = {
            "<p align=\"left\"><font face=\"Arial\" size=\"12\" color=\"#333333\">Lorem ipsum dolor sit "
            "amet, ",
            "<b>consectetur</b> <i>adipiscing</i> elit &amp; more &lt;text&gt;</font></p>",
            "<textformat leftmargin=\"4\" tabstops=\"20,40\"><li><a href=\"http://example.com/x\" "
            "target=\"_blank\">",
            "a link</a> with <u>underlined</u> words<br/>and a second line</li></textformat>",
            "<p align=\"center\"><font size=\"+2\" kerning=\"1\" letterSpacing=\"0.5\">Centered "
            "&quot;quote&quot;</font></p>",
        };
        std::string s;
        s.reserve(1 << 20);
        while (s.size() < (1u << 20)) {
            for (const auto p : pieces) s += p;
        }
        return s;
    }();
    return text;
}

void html_parse_write_ours(benchmark::State& state) {
    const std::string& html = html_megabyte();
    TextFormat def;
    def.font = WString::from_utf8("Times");
    def.size = 12;
    for (auto _ : state) {
        const FormatSpans fs = FormatSpans::from_html(WStr(html), def, nullptr, true, false, 10);
        const WString out = write_html(fs, 10);
        benchmark::DoNotOptimize(out.len());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}
BENCHMARK(html_parse_write_ours)->Unit(benchmark::kMillisecond);

void html_parse_write_anchor(benchmark::State& state) {
    const std::string& html = html_megabyte();
    for (auto _ : state) {
        htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "ISO-8859-1",
                                        HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
        xmlChar* out = nullptr;
        int len = 0;
        htmlDocDumpMemory(doc, &out, &len);
        benchmark::DoNotOptimize(len);
        xmlFree(out);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}
BENCHMARK(html_parse_write_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vindle::html
