// The AS3 text classes against their anchors in the same run:
//
// - text_field_calls: a frame of fixtures/TextCalls.hx (appendText,
//   setTextFormat, getTextFormat and an htmlText round trip on a field of
//   about 200 KB of text) against the same calls through the AVM1 TextField
//   and TextFormat classes in an AVM1 movie (fixtures/text_calls.js).
//   Goal: ours / anchor <= 1.0.
// - text_lines_1000: a frame of fixtures/TextLines.hx, 1,000 createTextLine
//   calls (one paragraph each) and releaseLines, against laying out the same
//   paragraphs through `EditText` directly: a 300-pixel word-wrapping field
//   of the same font and size a paragraph, measured and sized to its text.
//   Goal: ours / anchor <= 1.3.
#include <benchmark/benchmark.h>

#include <string>

#include "core/avm2/bench/bench_movies.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/text_layout_context.hpp"

namespace {

using namespace vindle;
using namespace vindle::bench_movies;

void text_field_calls_ours(benchmark::State& state) {
    auto movie = haxe_swf("TextCalls");
    if (!movie) {
        state.SkipWithError(movie.error().c_str());
        return;
    }
    SharedPlayerRef player = movie_player(std::move(*movie), "file:///bench/text.swf");
    for (auto _ : state) player->lock()->run_frame();
    if (root_children(*player->lock()) != 1) state.SkipWithError("the movie made no field");
}
BENCHMARK(text_field_calls_ours)->Unit(benchmark::kMillisecond);

void text_field_calls_anchor(benchmark::State& state) {
    auto movie = js_avm1_swf("text_calls");
    if (!movie) {
        state.SkipWithError(movie.error().c_str());
        return;
    }
    SharedPlayerRef player = movie_player(std::move(*movie), "file:///bench/text.swf");
    for (auto _ : state) player->lock()->run_frame();
    if (root_children(*player->lock()) != 1) state.SkipWithError("the movie made no field");
}
BENCHMARK(text_field_calls_anchor)->Unit(benchmark::kMillisecond);

constexpr int PARAGRAPHS = 1000;

// The paragraph i of fixtures/TextLines.hx.
std::string paragraph(int i) {
    return "Paragraph " + std::to_string(i) +
           " of the text-line benchmark, long enough to wrap once or twice in its box.\n";
}

void text_lines_1000_ours(benchmark::State& state) {
    auto movie = haxe_swf("TextLines");
    if (!movie) {
        state.SkipWithError(movie.error().c_str());
        return;
    }
    SharedPlayerRef player = movie_player(std::move(*movie), "file:///bench/lines.swf");
    for (auto _ : state) player->lock()->run_frame();
    if (static_number(*player->lock(), "TextLines", "lines") != PARAGRAPHS)
        state.SkipWithError("the movie did not make a line a paragraph");
}
BENCHMARK(text_lines_1000_ours)->Unit(benchmark::kMillisecond);

void text_lines_1000_anchor(benchmark::State& state) {
    auto movie = haxe_swf("TextLines");
    if (!movie) {
        state.SkipWithError(movie.error().c_str());
        return;
    }
    SharedPlayerRef player = movie_player(std::move(*movie), "file:///bench/lines.swf");
    std::vector<wstr::WString> paragraphs;
    for (int i = 0; i < PARAGRAPHS; ++i) paragraphs.push_back(wstr::WString::from_utf8(paragraph(i)));
    html::TextFormat format;
    format.font = wstr::WString::from_utf8("_sans");
    format.size = 12.0;
    format.color = swf::Color{0, 0, 0, 255};
    format.bold = false;
    format.italic = false;
    // One mutation an iteration and then the collector's step, as a frame is
    // (`run_frame` ends with it), so that the fields made are collected
    // between iterations and the heap stays the size ours keeps.
    for (auto _ : state) {
        auto locked = player->lock();
        locked->mutate_with_update_context([&](UpdateContext& context) {
            const common::SwfMovie root = context.stage->root_clip()->movie();
            html::LibraryLayoutContext layout = display_object::update_layout_context(context);
            for (const wstr::WString& text : paragraphs) {
                auto field = display_object::EditText::make(context, layout, root, 0.0, 0.0, 300.0, 15.0);
                field->set_flag(EditTextFlag::NO_SELECT, true);
                field->set_flag(EditTextFlag::USE_OUTLINES, true);
                field->set_flag(EditTextFlag::WORD_WRAP, true);
                field->set_fte(true);
                field->set_new_text_format(format.clone());
                field->set_text(layout, text.as_wstr());
                const int32_t height = field->measure_text(layout).second;
                field->set_size(layout, std::nullopt, height);
                benchmark::DoNotOptimize(field);
            }
        });
        locked->collect_garbage();
    }
}
BENCHMARK(text_lines_1000_anchor)->Unit(benchmark::kMillisecond);

}  // namespace
