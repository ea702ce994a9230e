// URLLoader data loads (see url_loader.hpp).
#include "core/loader/url_loader.hpp"

#include "base/debug_quote.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/context.hpp"
#include "core/loader/asset_load.hpp"
#include "core/player.hpp"
#include "core/script/loader_hooks.hpp"

namespace vindle::loader {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Appends one code point as one to four bytes: U+20AC becomes E2 82 AC. Nothing is checked here,
// so callers must not pass surrogates or values above U+10FFFF; both decoders replace these first.
void put_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string decode_utf8_lossy(std::span<const uint8_t> b) {
    std::string out;
    // Only a first guess: a bad byte grows into the three bytes of U+FFFD.
    out.reserve(b.size());
    size_t i = 0;
    while (i < b.size()) {
        const uint8_t lead = b[i];
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        size_t need = 0;
        char32_t cp = 0;
        // Range allowed for the second byte, narrowed below for four leads. E0 and F0 raise the
        // lower end to refuse overlong forms, ED lowers the upper end to keep out surrogates, and
        // F4 does so to stop at U+10FFFF.
        uint8_t lower = 0x80, upper = 0xBF;
        // C0 and C1 could only start overlong forms, so they fall to the last branch.
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            cp = lead & 0x0F;
            if (lead == 0xE0) lower = 0xA0;
            if (lead == 0xED) upper = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            cp = lead & 0x07;
            if (lead == 0xF0) lower = 0x90;
            if (lead == 0xF4) upper = 0x8F;
        } else {
            // A stray continuation byte or an impossible lead costs one U+FFFD and one byte.
            put_utf8(out, REPLACEMENT);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (size_t k = 0; k < need; ++k, ++j) {
            // Input that ends inside a sequence counts as broken too.
            if (j >= b.size() || b[j] < lower || b[j] > upper) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b[j] & 0x3F);
            // The narrowed range holds for the second byte alone; later ones take the full 80 to
            // BF.
            lower = 0x80;
            upper = 0xBF;
        }
        // For E2 82 41 the loop stops at 41, so the output is one U+FFFD followed by "A".
        put_utf8(out, ok ? cp : REPLACEMENT);
        i = j;  // a byte that broke the sequence starts the next one
    }
    return out;
}

std::string decode_utf16_lossy(std::span<const uint8_t> b, bool big_endian) {
    std::string out;
    out.reserve(b.size());
    // Rounds down, so `unit` never reads past the end; an odd last byte is dealt with after the
    // loop.
    const size_t units = b.size() / 2;
    auto unit = [&](size_t k) -> char32_t {
        const uint8_t x = b[2 * k], y = b[2 * k + 1];
        return big_endian ? char32_t(x << 8 | y) : char32_t(y << 8 | x);
    };
    for (size_t k = 0; k < units; ++k) {
        const char32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const char32_t v = unit(k + 1);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, and the extra step
                // skips its second half.
                put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++k;
                continue;
            }
        }
        // A high surrogate without its partner is replaced alone, and the unit after it is then
        // read on its own merits.
        put_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? REPLACEMENT : u);
    }
    if (b.size() % 2 != 0) put_utf8(out, REPLACEMENT);
    return out;
}

std::string strip_bom(std::span<const uint8_t> b) {
    // A body of just FF FE is therefore decoded as UTF-8 and gives two U+FFFD.
    if (b.size() > 2) {
        if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return decode_utf8_lossy(b.subspan(3));
        if (b[0] == 0xFF && b[1] == 0xFE) return decode_utf16_lossy(b.subspan(2), false);
        if (b[0] == 0xFE && b[1] == 0xFF) return decode_utf16_lossy(b.subspan(2), true);
    }
    return decode_utf8_lossy(b);
}

void url_loader_set_byte_counts(UpdateContext& context, gc::Gc<gc::Object> loader, uint64_t count) {
    LoaderScriptHooks* as3 = avm2_hooks(context.loader_hooks);
    if (as3 == nullptr) return;
    // 2147483647 is the last count for which the flag is true.
    as3->avm2_url_loader_set_byte_counts(context, loader, count, count < (uint64_t{1} << 31));
}

// The byte counts are set first, whatever the format. An unknown format is logged and then treated
// as text.
void url_loader_set_data(UpdateContext& context, gc::Gc<gc::Object> loader, std::span<const uint8_t> body) {
    url_loader_set_byte_counts(context, loader, body.size());
    LoaderScriptHooks* as3 = avm2_hooks(context.loader_hooks);
    if (as3 == nullptr) return;
    const std::string format = as3->avm2_url_loader_data_format(context, loader);
    if (format == "binary") {
        as3->avm2_url_loader_set_binary(context, loader, std::vector<uint8_t>(body.begin(), body.end()));
    } else if (format == "variables") {
        // An empty body leaves `data` as it was; the other formats store an empty value.
        if (!body.empty()) as3->avm2_url_loader_set_variables(context, loader, strip_bom(body));
    } else {
        if (format != "text") logger("vindle_core::loader")->warn("Invalid URLLoaderDataFormat: {}", format);
        as3->avm2_url_loader_set_text(context, loader, strip_bom(body));
    }
}

namespace {

// Waits for the whole response, then does all the reporting in one update. The parameters are held
// by value because the coroutine outlives its caller, and the root keeps the loader alive across
// the wait.
LoadTask run_url_loader(SharedPlayerRef player, gc::DynamicRoot<gc::Object> root, Request request) {
    // The lock is a temporary inside the lambda, so it is released before the wait below.
    Task<FetchResult> fetch = [&] { return player->lock()->fetch(std::move(request), 1); }();
    std::expected<FullResponse, FullResponseError> response =
        co_await wait_for_full_response(std::move(fetch));
    auto guard = player->lock();
    Player& p = *guard;
    p.update([&](UpdateContext& context) {
        const gc::Gc<gc::Object> loader = root.fetch(context.gc());
        LoaderScriptHooks* as3 = avm2_hooks(context.loader_hooks);
        if (response) {
            // Sent only once the whole body has arrived. The data is stored next, so handlers of
            // "progress" and "complete" can already read it.
            if (as3 != nullptr) as3->avm2_dispatch_plain_event(context, loader, "open");
            url_loader_set_data(context, loader, response->body);
            const uint64_t n = response->body.size();
            if (as3 != nullptr) {
                as3->avm2_dispatch_progress(context, loader, n, n);
                as3->avm2_dispatch_http_status(context, loader, response->status, response->redirected);
                as3->avm2_dispatch_plain_event(context, loader, "complete");
            }
        } else {
            const FullResponseError& failure = response.error();
            logger("vindle_core::loader")
                ->error("Error during URLLoader load of {}: {}", debug_quoted(failure.url),
                        failure.error.debug_string());
            // An empty body resets both byte counts to 0 before the error events go out.
            url_loader_set_data(context, loader, {});
            // Stays 0 when the failure was not an HTTP answer, such as a fetch that got no
            // response.
            uint16_t status = 0;
            bool redirected = false;
            if (const auto* http = failure.error.get<Error::HttpNotOk>()) {
                status = http->status;
                redirected = http->redirected;
            }
            if (as3 != nullptr) {
                as3->avm2_dispatch_http_status(context, loader, status, redirected);
                as3->avm2_dispatch_io_error_with_id(context, loader, "Error #2032: Stream Error", 2032);
            }
        }
        // Comes after the events of either outcome, still inside the same update and under the
        // player's lock.
        p.run_actions(context);
    });
    co_return std::expected<void, Error>{};
}

}  // namespace

LoadTask load_data_into_url_loader(UpdateContext& context, gc::Gc<gc::Object> loader, Request request) {
    // The strong reference moves into the coroutine, so the player lives at least until the load
    // ends.
    SharedPlayerRef player = context.player.lock();
    if (!player) fatal("Could not upgrade weak reference to player");
    return run_url_loader(std::move(player), context.gc().stash(loader), std::move(request));
}

}  // namespace vindle::loader
