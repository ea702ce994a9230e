#pragma once
// What the player shares with SharedObject's natives: the storage key of
// getLocal, the SOL document of a shared object, the body of `flush` and the
// flush of every shared object when the player is dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/avm2/error.hpp"
#include "lso/sol.hpp"

namespace vindle {
struct UpdateContext;
}

namespace vindle::avm2::globals::flash::net::shared_object {

// The key host/path/[#]name of a shared object of the movie at `movie_url`,
// or none with the reason in `refusal`.
struct KeyRefusal {
    enum class Level : uint8_t { Silent, Warning, Error };
    Level level = Level::Silent;
    std::string text;
};
std::optional<std::string> storage_key(std::string_view movie_url, std::string_view name,
                                       std::optional<std::string_view> local_path, bool secure,
                                       KeyRefusal* refusal);
// The SOL document of the data object's properties (AMF3), or the error a
// property's reading raised.
Result<lso::Lso> new_lso(Activation& activation, std::string_view key, Object data);
// "flushed", or Error 2130 when the storage refuses the bytes.
Result<Value> flush_impl(Activation& activation, Object shared_object);
// Every shared object of the player, failures logged ("Error flushing AVM2 shared object").
void flush_all(UpdateContext& context);

}  // namespace vindle::avm2::globals::flash::net::shared_object
