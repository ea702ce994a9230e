// The launcher's scan of a game page for its movies against libxml2's HTML
// parser reading the same page, in the same run, on a 4 MiB page:
//
//   FindAll_ours / FindAll_anchor   find_all against htmlReadMemory (goal <= 0.5)
//
// The page is what game sites serve: markup, long inline scripts with quoted
// strings, an object/embed pair and a companion movie named in a script.

#include <libxml/HTMLparser.h>

#include <string>

#include <benchmark/benchmark.h>

#include "desktop/launcher/find_movie.hpp"

namespace vindle::desktop::launcher {
namespace {

const std::string& game_page() {
    static const std::string page = [] {
        std::string p =
            "<!DOCTYPE html><html><head><title>Wyvernsong - Play</title>\n"
            "<link rel='stylesheet' href='/css/site.css'></head><body>\n";
        size_t block = 0;
        while (p.size() < 4u * 1024 * 1024 - 4096) {
            p += "<div class=\"news\" id=\"n" + std::to_string(block) +
                 "\"><h2>Update &amp; notes</h2><p>The guild hall opens at dusk; bring your <b>map</b> and "
                 "<a href=\"/forum/t" +
                 std::to_string(block) + "\">talk about it</a>.</p></div>\n";
            if (block % 8 == 0) {
                p += "<script type=\"text/javascript\">var cfg = {'lang': 'en', 'theme': 'dark', 'n': " +
                     std::to_string(block) +
                     "}; function track(e) { window.dataLayer.push({'event': e, 'page': 'play'}); }\n"
                     "var img = '/img/banner" +
                     std::to_string(block) + ".png'; var txt = \"Welcome back, adventurer\";</script>\n";
            }
            ++block;
        }
        p += "<object classid=\"clsid:d27cdb6e\" width=\"800\" height=\"600\"><param name=\"movie\" "
             "value=\"/game/main.swf\"><param name=\"flashvars\" value=\"server=eu&amp;lang=en\">"
             "<embed src=\"/game/main.swf\" name=\"Wyvernsong\"></object>\n"
             "<script>var t = '<title>Wyvernsong - Combat Diary</title>'; var log = '\\/game\\/log.swf';"
             "function toggleSbS() {}</script></body></html>\n";
        return p;
    }();
    return page;
}

void FindAll_ours(benchmark::State& state) {
    const std::string& page = game_page();
    for (auto _ : state) {
        auto movies = find_all(page, "https://play.example/game/play.html");
        benchmark::DoNotOptimize(movies);
        if (movies.size() != 2) state.SkipWithError("the scan found the wrong movies");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}

void FindAll_anchor(benchmark::State& state) {
    const std::string& page = game_page();
    for (auto _ : state) {
        htmlDocPtr doc =
            htmlReadMemory(page.data(), static_cast<int>(page.size()), "https://play.example/game/play.html",
                           "UTF-8", HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}

BENCHMARK(FindAll_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(FindAll_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vindle::desktop::launcher
