// Form loads into AVM1 objects (see form_load.hpp).
#include "core/avm1/globals/net/form_load.hpp"

#include <utility>
#include <vector>

#include "base/fatal.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/error.hpp"
#include "core/avm1/globals/net/loaded_text.hpp"
#include "core/avm1/object.hpp"
#include "core/context.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/loader/asset_load.hpp"
#include "core/loader/url_loader.hpp"
#include "core/picking/clip_picking.hpp"
#include "core/player.hpp"

namespace vindle::navigation_method {

std::optional<NavigationMethod> from_method_str(wstr::WStr s) {
    // Works on UTF-16 units without building a folded copy. Only `s` is folded ('G' 71 + 32 = 103
    // 'g'), so `word` has to be given in lower case.
    auto is = [&](std::string_view word) {
        if (s.len() != word.size()) return false;
        for (size_t i = 0; i < word.size(); ++i) {
            uint16_t u = s.unit(i);
            if (u >= 'A' && u <= 'Z') u = static_cast<uint16_t>(u + 32);
            if (u != static_cast<uint8_t>(word[i])) return false;
        }
        return true;
    };
    if (is("get")) return NavigationMethod::Get;
    if (is("post")) return NavigationMethod::Post;
    return std::nullopt;
}

}  // namespace vindle::navigation_method

namespace vindle::loader {

namespace {

// A Windows-1252 character (all in the Basic Multilingual Plane) as UTF-8.
void put_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Three bytes are enough here: 0x20AC, the character of byte 0x80, becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string decode_form_body(std::span<const uint8_t> body, bool use_codepage, uint8_t swf_version,
                             bool& codepage_pairs) {
    const bool utf8_mark = body.size() >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF;
    // Written before the first return, so the caller's flag is defined on every path.
    codepage_pairs = false;
    // A UTF-8 mark outranks the codepage setting: such a body, and the escapes in its pairs, are
    // then read as UTF-8.
    if (use_codepage && !utf8_mark) {
        codepage_pairs = true;
        return std::string(avm1::decode_loaded_text(body, true).view());
    }
    // decode_loaded_text checks the marks itself and falls back to UTF-8, so the tests below
    // matter only for versions 0 to 5.
    if (swf_version >= 6) return std::string(avm1::decode_loaded_text(body, false).view());
    // Movies up to version 5: the mark alone decides, else Windows-1252.
    if (utf8_mark) return decode_utf8_lossy(body.subspan(3));
    if (body.size() >= 2 && body[0] == 0xFF && body[1] == 0xFE)
        return decode_utf16_lossy(body.subspan(2), false);
    if (body.size() >= 2 && body[0] == 0xFE && body[1] == 0xFF)
        return decode_utf16_lossy(body.subspan(2), true);
    // `codepage_pairs` stays false here: a raw byte E9 becomes U+00E9 (C3 A9 in `out`), while the
    // escape %E9 is still joined as a UTF-8 byte by join_unescaped.
    std::string out;
    out.reserve(body.size());
    for (uint8_t c : body) put_utf8(out, avm1::windows_1252_char(c));
    return out;
}

namespace {

using avm1::Activation;
using avm1::ActivationId;
using avm1::AvmString;
using avm1::Object;
using avm1::Value;

// A coroutine, so the player, the root and the request are taken by value: its frame has to own
// them across the wait, when the caller's UpdateContext can no longer be used.
LoadTask run_form_into_object(SharedPlayerRef player, gc::DynamicRoot<avm1::ObjectData> root,
                              Request request) {
    // The player's lock lasts only for this one call and is released before the wait, so the
    // player can go on running while the body arrives.
    Task<FetchResult> fetch = [&] { return player->lock()->fetch(std::move(request), 2); }();
    std::expected<FullResponse, FullResponseError> response =
        co_await wait_for_full_response(std::move(fetch));
    // Leaves before any variable is touched, so a failed load raises no data event either.
    if (!response) co_return std::unexpected(std::move(response.error().error));

    // Declared outside the update because the lambda can only report through it; it stays a
    // success unless an assignment fails.
    std::expected<void, loader::Error> result;
    auto guard = player->lock();
    Player& p = *guard;
    p.update([&](UpdateContext& context) {
        Object target(root.fetch(context.gc()));
        if (context.avm1 == nullptr) return;
        ActivationId id;
        id.name = "[Form Loader]";
        Activation a = Activation::from_stub(context, std::move(id));

        const bool use_codepage = context.system != nullptr && context.system->use_codepage;
        // Without a root movie the version is 0, which selects the rules for old movies in
        // decode_form_body.
        const uint8_t version =
            context.root_swf != nullptr && *context.root_swf ? (*context.root_swf)->version() : 0;
        bool codepage_pairs = false;
        const std::string text = decode_form_body(response->body, use_codepage, version, codepage_pairs);

        bool all_set = true;
        // Pairs are assigned in text order, so for "a=1&a=2" the second assignment comes last.
        for (const auto& [name, value] : avm1::parse_form(text, codepage_pairs)) {
            auto r = avm1::obj::set(a, target, AvmString::new_utf8(a.gc(), name),
                                    Value(AvmString::new_utf8(a.gc(), value)));
            // Pairs assigned before the failing one stay set; the rest are dropped and the data
            // event is skipped.
            if (!r) {
                result = std::unexpected(loader::Error(loader::Error::Avm1Error{avm1::to_string(r.error())}));
                all_set = false;
                break;
            }
        }
        // Also true for a body with no pairs, so an empty form still raises the data event.
        if (all_set) {
            // A clip's own object: "onData" after the last pair, then its data event.
            const DisplayObject display = avm1::obj::as_display_object(target);
            auto clip = display ? display.as<display_object::MovieClip>() : nullptr;
            if (clip && clip->avm1_object() &&
                clip->avm1_object().get() == static_cast<gc::Object*>(target.get())) {
                if (context.action_queue != nullptr)
                    context.action_queue->queue_action(
                        context.gc(), display,
                        ActionTypes<PlayerActionTypes>::Method{
                            clip->avm1_object(), AvmString::new_utf8(context.gc(), "onData"), {}},
                        false);
                display_object::event_dispatch(*clip, context, {display_object::ClipEventKind::Data});
            }
        }
        // Reached after a failed assignment too, and for targets that are not clips. It comes last
        // so that the "onData" call queued above is already in the queue.
        p.run_actions(context);
    });
    co_return result;
}

}  // namespace

// Not a coroutine itself: it turns the borrowed context and target into an owned player reference
// and a GC root before the future starts.
LoadTask load_form_into_object(UpdateContext& context, avm1::Object target, Request request) {
    SharedPlayerRef player = context.player.lock();
    if (!player) fatal("Could not upgrade weak reference to player");
    return run_form_into_object(std::move(player), context.gc().stash(target.gc()), std::move(request));
}

}  // namespace vindle::loader

namespace vindle::avm1 {

bool spawn_form_into_object(Activation& a, Object target, Request request) {
    UpdateContext& ctx = a.context;
    // The player is tested here because load_form_into_object treats a missing one as fatal. A
    // null target is refused as well, before `target.gc()` is stashed.
    if (ctx.navigator == nullptr || !target || !ctx.player.lock()) return false;
    ctx.navigator->spawn_future(loader::load_form_into_object(ctx, target, std::move(request)));
    return true;
}

}  // namespace vindle::avm1
