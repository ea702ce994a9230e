#pragma once
// Background pre-parsing: worker threads decode a movie's heavy tags (shapes,
// morph shapes, DefineFont2/3, and ABC blocks of ActionScript 3 movies) ahead of
// the main thread, which takes each result when it reaches the tag:
//
//     movie.parse_ahead();                                  // once, after loading
//     ...
//     if (auto pre = movie->preparse())
//         if (auto r = pre->take(movie->data(), tag_body))  // a result, or decode it yourself
//             ...
//
// The main thread never waits for a tag no worker has started: `take` then
// claims the tag for the caller. It waits only for a tag a worker is decoding
// at that very moment.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/movie/byte_vec.hpp"
#include "swf/avm2/types.hpp"
#include "swf/error.hpp"
#include "swf/morph_shape.hpp"
#include "swf/read.hpp"
#include "swf/text.hpp"
#include "swf/types.hpp"

namespace vindle::common {

// A DefineFont2/DefineFont3 record that does not point into the movie bytes:
// the name and the glyph data are offsets within the tag body.
struct CompactFont {
    // The record; its `name` is left empty (see name_start/name_end).
    swf::Font font;
    uint32_t name_start = 0;
    uint32_t name_end = 0;
    // Start of each glyph's data (to the end of the body) when read in compact mode;
    // nothing when the outlines were decoded into `font.glyphs`.
    std::optional<std::vector<uint32_t>> glyph_offsets;

    // Reads the body of a DefineFont2 (font_version 2) or DefineFont3 (3) tag.
    static swf::Result<CompactFont> read(std::span<const uint8_t> body, uint8_t swf_version,
                                         uint8_t font_version);

    // The font name, given the same tag body.
    swf::SwfStr name(std::span<const uint8_t> body) const;
    // The glyph data views, given the same tag body (empty when there are no offsets).
    std::vector<std::span<const uint8_t>> glyph_views(std::span<const uint8_t> body) const;
};

// The result of one pre-parse task.
struct Preparsed {
    // What the display code needs of a DefineShape tag before drawing it.
    struct Shape {
        uint16_t id = 0;
        swf::Rectangle<swf::Twips> shape_bounds{};
        swf::Rectangle<swf::Twips> edge_bounds{};
        bool has_records = false;
    };
    struct MorphShape {
        swf::DefineMorphShape morph_shape;
    };
    struct Font {
        CompactFont font;
    };
    struct Abc {
        swf::avm2::AbcFile abc;
    };
    std::variant<Shape, MorphShape, Font, Abc> value;
};

class Preparse {
public:
    // Task states.
    static constexpr uint8_t WAITING = 0;  // nobody started it
    static constexpr uint8_t RUNNING = 1;  // a worker decodes it
    static constexpr uint8_t DONE = 2;     // its result is stored
    static constexpr uint8_t TAKEN = 3;    // claimed by the main thread, taken, or failed
    // "vindle-preparse" fits the 15 characters of a Linux thread name.
    static constexpr const char* THREAD_NAME = "vindle-preparse";
    // Tasks per additional worker; at most this many workers per movie.
    static constexpr size_t TASKS_PER_WORKER = 64;
    static constexpr unsigned MAX_WORKERS_PER_MOVIE = 3;

    struct Tag {
        uint32_t offset = 0;  // of the body within the tag stream
        uint32_t length = 0;  // of the body as decoded (DoAbc2: after flags and name)
        std::atomic<uint8_t> state{WAITING};
        swf::TagCode code = swf::TagCode::End;
    };

    // Makes the pre-parser of a movie and tries to start its first worker.
    static std::shared_ptr<Preparse> start(std::shared_ptr<const ByteVec> data, uint8_t version,
                                           bool preparse_abc);

    Preparse() = default;
    Preparse(const Preparse&) = delete;
    Preparse& operator=(const Preparse&) = delete;

    // The result for `body` (a view into `data`, the movie's whole tag stream), or
    // nothing when the caller must decode the tag itself. A result is given once.
    std::optional<Preparsed> take(std::span<const uint8_t> data, std::span<const uint8_t> body);

    // Whether the tag table has been built (by the first worker).
    bool table_built() const { return built_.load(std::memory_order_acquire); }
    // The tag table; empty until built.
    std::span<const Tag> tags() const;
    // Workers started for this movie (for tests and logs).
    unsigned workers_started() const { return workers_started_.load(std::memory_order_relaxed); }

    // The worker limit of the process for `logical_processors` (0: unknown):
    // 1 when unknown or 1, else the smaller of n - 1 and 6.
    static unsigned worker_limit(unsigned logical_processors);
    // Worker threads that exist now, over all movies.
    static unsigned running();
    // Called by a worker just before it decodes task `index` (tests hold a worker here).
    static void set_decode_hook_for_testing(std::function<void(size_t index)> hook);

private:
    friend struct PreparseWorker;
    void build_table(std::span<const uint8_t> data, bool preparse_abc);

    std::mutex results_mutex_;
    std::condition_variable ready_;
    std::unordered_map<size_t, Preparsed> results_;
    std::unique_ptr<Tag[]> tags_;
    size_t num_tags_ = 0;
    std::atomic<bool> built_{false};
    std::atomic<size_t> next_{0};
    std::atomic<unsigned> workers_started_{0};
};

// The tag table of a tag stream, as (offset, length, code) in stream order: exposed
// for tests and for the pre-parser itself.
struct PreparseTableEntry {
    uint32_t offset;
    uint32_t length;
    swf::TagCode code;
    friend bool operator==(const PreparseTableEntry&, const PreparseTableEntry&) = default;
};
std::vector<PreparseTableEntry> preparse_table(std::span<const uint8_t> data, bool preparse_abc);

}  // namespace vindle::common
