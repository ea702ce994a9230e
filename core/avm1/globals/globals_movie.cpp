// Reading and running the embedded globals movie.
#include "core/avm1/globals/globals_movie.hpp"

#include "core/avm1/activation.hpp"
#include "core/avm1/runtime.hpp"
#include "core/context.hpp"

namespace vindle::avm1 {

// Generated from the movie's sources at build time (globals_movie_data.cpp).
extern const unsigned char GLOBALS_MOVIE_DATA[];
extern const size_t GLOBALS_MOVIE_SIZE;

std::span<const uint8_t> globals_movie_bytes() { return {GLOBALS_MOVIE_DATA, GLOBALS_MOVIE_SIZE}; }

std::optional<common::SwfSlice> find_do_action(const common::SwfSlice& tags) {
    constexpr uint16_t END = 0;
    constexpr uint16_t DO_ACTION = 12;
    const std::span<const uint8_t> data = tags.data();
    size_t pos = 0;
    while (pos + 2 <= data.size()) {
        const uint16_t code_and_length = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
        pos += 2;
        const uint16_t code = code_and_length >> 6;
        size_t length = code_and_length & 0x3F;
        if (length == 0x3F) {
            if (pos + 4 > data.size()) return std::nullopt;
            length = static_cast<size_t>(data[pos]) | (static_cast<size_t>(data[pos + 1]) << 8) |
                     (static_cast<size_t>(data[pos + 2]) << 16) | (static_cast<size_t>(data[pos + 3]) << 24);
            pos += 4;
        }
        if (code == END) return std::nullopt;
        if (length > data.size() - pos) return std::nullopt;
        if (code == DO_ACTION) return tags.to_subslice(data.subspan(pos, length));
        pos += length;
    }
    return std::nullopt;
}

void run_globals_movie(UpdateContext& context, Avm1& avm1) {
    auto movie =
        common::SwfMovieData::from_data(globals_movie_bytes(), "file:///", std::nullopt, std::nullopt);
    if (!movie) {
        Avm1::log().error("The built-in globals movie cannot be read: {}", movie.error().to_string());
        return;
    }
    const std::optional<common::SwfSlice> block = find_do_action(common::SwfSlice::from_movie(*movie));
    if (!block) {
        Avm1::log().error("The built-in globals movie holds no action block");
        return;
    }
    // Each run takes the version of its environment's group, so that what the
    // movie makes (function prototypes, arrays, `_global`) belongs to that
    // environment; the SWF 7 environment runs it at the movie's own version.
    struct Run {
        GlobalEnv* env;
        uint8_t version;
    };
    for (const Run run : {Run{&avm1.global_env_v6, 6}, Run{&avm1.global_env_v7, block->swf_version}}) {
        ActivationId id;
        id.name = "[Globals Movie]";
        Activation a(context, std::move(id), run.version, run.env->scope.get(), avm1.constant_pool.get(),
                     DisplayObject(), Value(Object(run.env->global.get())));
        if (auto r = a.run_actions(*block); !r) avm1.handle_error(a, r.error());
    }
}

}  // namespace vindle::avm1
