// Preloading a clip's tag stream: the budgeted, resumable walk over the
// definition tags, nested DefineSprites, the characters each definition tag
// registers in the movie's library, and the labels, scenes, stream-sound head
// and per-frame AS3 tags the timeline needs later.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/backend/audio.hpp"
#include "core/context.hpp"
#include "core/display_object/avm1_button.hpp"
#include "core/display_object/avm2_button.hpp"
#include "core/display_object/edit_text.hpp"
#include "core/display_object/graphic.hpp"
#include "core/display_object/morph_shape.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/display_object/stage.hpp"
#include "core/display_object/text.hpp"
#include "core/display_object/text_layout_context.hpp"
#include "core/display_object/video.hpp"
#include "core/library.hpp"
#include "core/loader/asset_load.hpp"
#include "core/movie/preparse.hpp"
#include "core/movie/xml.hpp"
#include "core/timeline/exports.hpp"
#include "render/utils.hpp"
#include "swf/assets.hpp"
#include "swf/button.hpp"
#include "swf/morph_shape.hpp"
#include "swf/shape.hpp"
#include "swf/sound.hpp"
#include "swf/text.hpp"

namespace vindle {

namespace {

using display_object::MovieClip;
using swf::TagCode;
using tag_utils::ControlFlow;
using HandlerResult = tag_utils::Result<ControlFlow>;

constexpr std::string_view MOVIE_CLIP_PRELOAD_LOG_TARGET = "vindle_core::display_object::movie_clip";

std::shared_ptr<spdlog::logger> movie_clip_preload_timeline_log() {
    return logger(MOVIE_CLIP_PRELOAD_LOG_TARGET);
}

// A name from a tag, decoded by the SWF version's rule.
wstr::WString decode_name(swf::SwfStr s, uint8_t swf_version) {
    return common::decode(s, common::encoding_for_swf_version(swf_version)).into_owned();
}

// UTF-8 with every ill-formed sequence replaced by U+FFFD (one per maximal
// ill-formed prefix).
std::string utf8_lossy(std::span<const uint8_t> in) {
    // The loop takes one sequence per turn and appends it unchanged or as one U+FFFD. For the
    // bytes E2 82 41 the lead byte asks for two more, 82 is accepted and 41 is not, so E2 82
    // becomes one U+FFFD, i moves on by 2 and 41 is read afresh as the letter A.
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const uint8_t b = in[i];
        size_t need = 0;
        // The allowed range of the first continuation byte, narrowed for four lead bytes. E0 and
        // F0 raise the lower end to shut out overlong forms, ED lowers the upper end to shut out
        // surrogates, and F4 lowers it to stay within U+10FFFF. Later continuation bytes take the
        // full 80 to BF.
        uint8_t lo = 0x80, hi = 0xBF;
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        // Counts the lead byte and the continuation bytes accepted so far. On failure the
        // offending byte is not counted, so it gets its own turn as a possible start. A byte that
        // cannot lead a sequence leaves need at 0 and is replaced alone.
        size_t len = 1;
        bool ok = need > 0;
        for (size_t k = 0; ok && k < need; ++k) {
            if (i + len >= in.size()) {
                ok = false;
                break;
            }
            const uint8_t c = in[i + len];
            const uint8_t min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
            if (c < min || c > max) {
                ok = false;
                break;
            }
            ++len;
        }
        if (ok) {
            out.append(reinterpret_cast<const char*>(in.data() + i), len);
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += len;
    }
    return out;
}

// Turns the reader's error into the error type of the tag handlers, so that a handler can pass it
// straight on with VINDLE_TRY.
tag_utils::Result<uint16_t> read_id(swf::Reader& r) {
    auto id = r.read_u16();
    if (!id) return std::unexpected(tag_utils::Error(id.error()));
    return *id;
}

// The character definitions that can take effect again when their frame runs,
// for ids that the movie frees with FreeCharacter (their first two body bytes are
// the id). Sprites are not among them: a sprite's preload state belongs to the
// stream that defines it.
bool redefinable_at_frame(TagCode code) {
    // Both handle and define_at_frame ask this list, and both then take the id with leading_id. A
    // code added here must therefore keep its id in the first two body bytes and have a case in
    // work.
    switch (code) {
        case TagCode::DefineShape:
        case TagCode::DefineShape2:
        case TagCode::DefineShape3:
        case TagCode::DefineShape4:
        case TagCode::DefineMorphShape:
        case TagCode::DefineMorphShape2:
        case TagCode::DefineBits:
        case TagCode::DefineBitsJpeg2:
        case TagCode::DefineBitsJpeg3:
        case TagCode::DefineBitsJpeg4:
        case TagCode::DefineBitsLossless:
        case TagCode::DefineBitsLossless2:
        case TagCode::DefineSound:
        case TagCode::DefineBinaryData: return true;
        default: return false;
    }
}

// Looks at the id without moving the reader, so the tag's handler can still read it from the
// start. The low byte comes first: 34 12 gives 0x1234. A body shorter than two bytes has no id,
// and its tag then goes the ordinary way.
std::optional<uint16_t> leading_id(const swf::Reader& r) {
    std::span<const uint8_t> body = r.get_ref();
    if (body.size() < 2) return std::nullopt;
    return static_cast<uint16_t>(body[0] | (body[1] << 8));
}

// The work of one preload step over one clip's stream.
class Preloader {
public:
    // Holds references to the context, the clip and the budget, so all three must outlive the
    // object. It dereferences context.library and the clip's shared data at once, which is why the
    // MovieClip methods below check or assert the library before they build one.
    Preloader(UpdateContext& context, MovieClip& clip, tag_utils::PreloadBudget& budget)
        : context_(context),
          mc_(context.gc()),
          clip_(clip),
          shared_(*clip.shared()),
          budget_(budget),
          library_(context.library->library_for_movie_mut(context.gc(), clip.movie())) {}

    // The preload handler: the tag's work, then its charge.
    HandlerResult handle(swf::Reader& r, TagCode code, size_t length) {
        // Sprites leave before the common charge at the end. Their length covers the nested tags,
        // which the nested preload charges one by one, so charging it here would count those bytes
        // twice.
        if (code == TagCode::DefineSprite) return define_sprite(r);
        // The address of the body serves as the identity of this definition. It is taken before
        // the handler moves the reader, stored by register_character, and compared in
        // define_at_frame to tell whether the library already holds this very tag.
        tag_body_ = r.get_ref().data();
        HandlerResult result = ControlFlow::Continue;
        // A later definition of an id the movie frees waits for its frame.
        const bool deferred = redefinable_at_frame(code) && library_->frees_characters() && [&] {
            auto id = leading_id(r);
            return id && library_->is_freed_id(*id) && library_->character_by_id(*id);
        }();
        // A deferred tag is skipped but still charged. Take a movie that defines id 5, frees it
        // and defines it again: note_free records the id but leaves the first character in place,
        // so the second definition waits here and define_at_frame registers it when its frame
        // runs.
        if (!deferred) result = work(r, code);
        // The charge comes after the work, so a tag that uses up the budget is complete and the
        // next step goes on behind it. One tag can overrun the budget by its own size. Errors and
        // a Stop from the handler pass through uncharged.
        if (result && *result == ControlFlow::Continue && budget_.spend(length)) return ControlFlow::Stop;
        return result;
    }

    // FreeCharacter met by preload: the id's definitions follow the frames from now on.
    void note_free(uint16_t id) { library_->note_freed_id(id); }

    // A definition tag met while a frame runs: for an id the movie frees, the
    // definition becomes the library's unless it already is.
    tag_utils::Result<void> define_at_frame(swf::Reader& r, TagCode code) {
        if (!redefinable_at_frame(code) || !library_->frees_characters()) return {};
        auto id = leading_id(r);
        if (!id || !library_->is_freed_id(*id)) return {};
        tag_body_ = r.get_ref().data();
        // A timeline that loops over the same definition stops here instead of parsing it again.
        // The character must also be present: after a free, the same tag has to define the id anew
        // even though its body address has not changed.
        if (library_->definition_source(*id) == tag_body_ && library_->character_by_id(*id)) return {};
        // The old character goes through free_at_frame rather than straight out of the library, so
        // that stage caches showing its bitmap are dropped too. If the new definition then fails
        // to parse, the id stays freed and the error goes to the caller.
        free_at_frame(*id);
        // Calls work and not handle, because a definition at a frame is neither deferred nor
        // charged to a budget.
        HandlerResult result = work(r, code);
        if (!result) return std::unexpected(std::move(result).error());
        return {};
    }

    void free_at_frame(uint16_t id) {
        // The epoch is read before the free and compared after it. A difference means the free
        // touched a bitmap, and the caches of the stage are then invalidated; freeing other
        // characters leaves them alone.
        const uint64_t epoch = library_->bitmap_epoch();
        library_->free_character(mc_, id);
        // A freed bitmap may show through shapes filled with it, also inside bitmap
        // caches: what the stage shows changes.
        if (library_->bitmap_epoch() != epoch && context_.stage) {
            invalidate_bitmap_caches(DisplayObject(context_.stage));
            context_.stage->invalidate_cached_bitmap();
        }
    }

private:
    uint8_t version() const { return shared_.swf_version(); }
    bool is_avm2() const { return is_avm2_movie(clip_.movie()); }
    common::SwfSlice subslice(std::span<const uint8_t> view) const { return shared_.swf().to_subslice(view); }

    // Maps a tag code to its handler. Continue lets the walk go on to the next tag, and Stop ends
    // this step. An error ends the walk too, and preload then counts the whole stream as finished.
    // Codes without a case are passed over, though handle still charges their length.
    HandlerResult work(swf::Reader& r, TagCode code) {
        switch (code) {
            // A Stop by itself looks the same as a spent budget. The flag lets preload tell the
            // end of the stream from a pause, even when bytes follow the End tag.
            case TagCode::End: shared_.end_tag_seen = true; return ControlFlow::Stop;
            case TagCode::ShowFrame:
                // The cap is one above the largest 16-bit frame number. Code that needs a
                // zero-based key subtracts 1 and gets at most 65535, which still fits, and
                // frame_label clamps to 65535 for its one-based number.
                shared_.preload_frame = std::min<uint32_t>(shared_.preload_frame + 1, 65536);
                return ControlFlow::Continue;
            case TagCode::DefineShape: return define_shape(r, 1);
            case TagCode::DefineShape2: return define_shape(r, 2);
            case TagCode::DefineShape3: return define_shape(r, 3);
            case TagCode::DefineShape4: return define_shape(r, 4);
            case TagCode::DefineMorphShape: return define_morph_shape(r, 1);
            case TagCode::DefineMorphShape2: return define_morph_shape(r, 2);
            case TagCode::JpegTables: return jpeg_tables(r);
            case TagCode::DefineBits: return define_bits(r);
            case TagCode::DefineBitsJpeg2: return define_bits_jpeg_2(r);
            case TagCode::DefineBitsJpeg3: return define_bits_jpeg_3_or_4(r, 3);
            case TagCode::DefineBitsJpeg4: return define_bits_jpeg_3_or_4(r, 4);
            case TagCode::DefineBitsLossless: return define_bits_lossless(r, 1);
            case TagCode::DefineBitsLossless2: return define_bits_lossless(r, 2);
            case TagCode::DefineButton: return define_button(r, 1);
            case TagCode::DefineButton2: return define_button(r, 2);
            case TagCode::DefineButtonCxform: return define_button_cxform(r);
            case TagCode::DefineButtonSound: return define_button_sound(r);
            case TagCode::DefineText: return define_text(r, 1);
            case TagCode::DefineText2: return define_text(r, 2);
            case TagCode::DefineEditText: return define_edit_text(r);
            case TagCode::DefineFont: return define_font_1(r);
            case TagCode::DefineFont2: return define_compact_font(r, 2);
            case TagCode::DefineFont3: return define_compact_font(r, 3);
            case TagCode::DefineFont4: return define_font_4(r);
            case TagCode::DefineFontInfo: return define_font_info(r, 1);
            case TagCode::DefineFontInfo2: return define_font_info(r, 2);
            case TagCode::DefineSound: return define_sound(r);
            case TagCode::DefineVideoStream: return define_video_stream(r);
            case TagCode::VideoFrame: return video_frame(r);
            case TagCode::DefineBinaryData: return define_binary_data(r);
            case TagCode::DefineScalingGrid: return define_scaling_grid(r);
            case TagCode::CsmTextSettings: return csm_text_settings(r);
            case TagCode::ExportAssets: return export_assets(r);
            case TagCode::ImportAssets:
            case TagCode::ImportAssets2: {
                // The call ends after the tag, whether a load started or not.
                HandlerResult result = import_assets(r, code);
                if (result && *result == ControlFlow::Continue) return ControlFlow::Stop;
                return result;
            }
            case TagCode::FrameLabel: return frame_label(r);
            case TagCode::DefineSceneAndFrameLabelData: return scene_and_frame_labels(r);
            case TagCode::DoAbc:
            case TagCode::DoAbc2: return preload_bytecode_tag(r, code);
            case TagCode::SymbolClass: return symbol_class(r);
            case TagCode::DoInitAction: return do_init_action(r);
            case TagCode::ScriptLimits: return script_limits(r);
            case TagCode::SoundStreamHead:
            case TagCode::SoundStreamHead2: return sound_stream_head(r);
            default: return ControlFlow::Continue;
        }
    }

    void register_character(uint16_t id, Character c) {
        // The body address is recorded only when the library accepts the character, so a refused
        // definition cannot pass for the current one in define_at_frame. Sprites register with the
        // library directly and get no definition source.
        if (library_->register_character(mc_, id, c) && tag_body_ != nullptr)
            library_->set_definition_source(id, tag_body_);
    }

    // ---- DefineSprite

    HandlerResult define_sprite(swf::Reader& r) {
        // The length is checked ahead of each read, which is what allows the results to be
        // dereferenced without a look at their error. The two checks report different errors for a
        // body that lacks the id and one that lacks the frame count.
        if (r.remaining() < 2) return std::unexpected(tag_utils::Error::eof());
        const uint16_t id = *r.read_u16();
        if (r.remaining() < 2) return std::unexpected(tag_utils::Error::io(swf::io_fill_buffer()));
        const uint16_t num_frames = *r.read_u16();
        // Preloading calls itself for each nested sprite, so the limit on nesting also limits the
        // depth of the call stack. A stream already at MAX_SPRITE_NESTING may hold other tags but
        // no further sprite.
        if (shared_.sprite_nesting >= MAX_SPRITE_NESTING)
            return std::unexpected(
                tag_utils::Error(swf::Error::invalid_data("DefineSprite nested too deeply")));
        // What is left of the body after the id and the frame count is the sprite's own tag
        // stream. It becomes the slice that the nested preload walks.
        common::SwfSlice slice = subslice(r.get_ref());
        auto shared = mc_.alloc<MovieClipShared>(mc_, clip_.movie(), std::move(slice), id, num_frames);
        // A sprite is one level deeper than the stream that defines it. Besides the limit above,
        // preload relies on this when it resumes a pending sprite: a clip that is not deeper than
        // the current one cannot be the one nested here.
        shared->sprite_nesting = static_cast<uint16_t>(shared_.sprite_nesting + 1);
        auto sprite = MovieClip::new_with_data(mc_, shared);
        // A symbol's prototype plays; its instances copy that.
        sprite->set_flag(MovieClipFlags::PLAYING, true);
        // The sprite must be registered before its stream is walked, because a later step finds it
        // again by id. If the library refuses it, this step ends with nothing marked as pending.
        if (!library_->register_character(mc_, id, Character::from_display_object(sprite)))
            return ControlFlow::Stop;
        // Set before the first Stop below, so that whichever way the step pauses, the next preload
        // of this clip continues the sprite before it reads on. It is cleared again only once the
        // nested stream is done.
        shared_.preload_sprite_pending = true;
        shared_.preload_sprite_id = id;
        // Four bytes stand for the id and the frame count. In a body of 104 bytes the other 100
        // are left to the nested handlers, which charge the same budget object.
        if (budget_.spend(4)) return ControlFlow::Stop;
        if (sprite->preload(context_, budget_)) {
            shared_.preload_sprite_pending = false;
            return ControlFlow::Continue;
        }
        return ControlFlow::Stop;
    }

    // ---- shapes and bitmaps

    HandlerResult define_shape(swf::Reader& r, uint8_t shape_version) {
        // The body is captured before the parse, which moves the reader, because the compact form
        // keeps the tag's bytes. For a like reason the id is copied out before the parsed shape is
        // moved away.
        std::span<const uint8_t> body = r.get_ref();
        auto shape = swf::read_define_shape(r, shape_version);
        if (!shape) return std::unexpected(tag_utils::Error(std::move(shape).error()));
        const uint16_t id = shape->id;
        CompactShape compact(shared_.swf().entire_data, body, version(), std::move(*shape));
        // Kept as tag bytes: parsed again when first drawn.
        compact.release_if_unused();
        auto graphic = display_object::Graphic::from_shared(
            mc_, std::make_shared<GraphicShared>(id, std::move(compact)));
        graphic->base().set_movie(mc_, clip_.movie());
        register_character(id, Character::from_display_object(graphic));
        return ControlFlow::Continue;
    }

    HandlerResult define_text(swf::Reader& r, uint8_t text_version) {
        auto tag = swf::read_define_text(r, text_version);
        if (!tag) return std::unexpected(tag_utils::Error(std::move(tag).error()));
        // The text goes into one shared record that the prototype is built on. The records are
        // moved out of the tag, while the id stays readable for the registration below.
        auto shared = std::make_shared<TextShared>();
        shared->id = tag->id;
        shared->bounds = tag->bounds;
        shared->text_matrix = render::Matrix::from_swf(tag->matrix);
        shared->records = std::move(tag->records);
        auto text = display_object::Text::from_shared(mc_, std::move(shared), library_);
        text->base().set_movie(mc_, clip_.movie());
        register_character(tag->id, Character::from_display_object(text));
        return ControlFlow::Continue;
    }

    HandlerResult define_edit_text(swf::Reader& r) {
        auto tag = swf::read_define_edit_text(r);
        if (!tag) return std::unexpected(tag_utils::Error(std::move(tag).error()));
        html::LibraryLayoutContext layout = display_object::update_layout_context(context_);
        auto field = display_object::EditText::from_swf_tag(context_, layout, clip_.movie(), *tag);
        register_character(tag->id, Character::from_display_object(field));
        return ControlFlow::Continue;
    }

    HandlerResult define_morph_shape(swf::Reader& r, uint8_t morph_version) {
        // A morph shape parsed in advance is used if the movie has one for exactly this body. A
        // miss, or an entry of another kind, leaves this empty and the tag is read on the spot, so
        // the code after it does not depend on where the value came from.
        std::optional<swf::DefineMorphShape> morph;
        const common::SwfMovie movie = clip_.movie();
        if (const auto& pre = movie->preparse()) {
            if (auto taken = pre->take(movie->data(), r.get_ref())) {
                if (auto* m = std::get_if<common::Preparsed::MorphShape>(&taken->value))
                    morph = std::move(m->morph_shape);
            }
        }
        if (!morph) {
            auto read = swf::read_define_morph_shape(r, morph_version);
            if (!read) return std::unexpected(tag_utils::Error(std::move(read).error()));
            morph = std::move(*read);
        }
        const uint16_t id = morph->id;
        auto shape = display_object::MorphShape::from_shared(
            mc_, std::make_shared<MorphShapeShared>(id, std::move(*morph)));
        shape->base().set_movie(mc_, movie);
        register_character(id, Character::from_display_object(shape));
        return ControlFlow::Continue;
    }

    HandlerResult jpeg_tables(swf::Reader& r) {
        std::span<const uint8_t> body = r.read_to_end();
        // Tables too short to hold markers are kept as they are (and never joined).
        if (body.size() < 2 || library_->jpeg_tables()) {
            library_->set_jpeg_tables(body);
            return ControlFlow::Continue;
        }
        // Reached only while the library has no tables and the body has at least two bytes. The
        // cleaning is done here once, ahead of define_bits, which joins tables and image by
        // position and takes the last two bytes of the tables for the end marker.
        render::JpegBytes cleaned = render::remove_invalid_jpeg_data(body);
        library_->set_jpeg_tables(cleaned.bytes());
        return ControlFlow::Continue;
    }

    HandlerResult register_jpeg(uint16_t id, std::vector<uint8_t> data,
                                std::optional<std::vector<uint8_t>> alpha) {
        // Only the dimensions are decoded here; the image stays compressed along with its alpha
        // data. The dimensions must be taken before the bytes are moved into the bitmap. If they
        // cannot be read, nothing is registered and the error ends the walk.
        auto dims = render::decode_define_bits_jpeg_dimensions(data);
        if (!dims) return std::unexpected(tag_utils::Error(dims.error()));
        CompressedBitmap c{
            CompressedBitmap::Jpeg{std::move(data), std::move(alpha), dims->first, dims->second}};
        register_character(id, Character::bitmap(mc_.alloc<BitmapCharacter>(std::move(c))));
        return ControlFlow::Continue;
    }

    HandlerResult define_bits(swf::Reader& r) {
        const uint16_t id = VINDLE_TRY(read_id(r));
        std::span<const uint8_t> stream = r.read_to_end();
        std::vector<uint8_t> joined;
        const auto& tables = library_->jpeg_tables();
        if (tables && tables->size() >= 2) {
            // The tables lose their two-byte end marker and the image its two-byte start marker,
            // so the result reads as one JPEG. Tables of 100 bytes and an image of 500 give 98 +
            // 498 = 596 bytes. Without tables, or with fewer than two bytes of them, the image is
            // used as it is.
            joined.assign(tables->begin(), tables->end() - 2);
            if (stream.size() >= 2) joined.insert(joined.end(), stream.begin() + 2, stream.end());
        } else {
            joined.assign(stream.begin(), stream.end());
        }
        return register_jpeg(id, std::move(joined), std::nullopt);
    }

    HandlerResult define_bits_jpeg_2(swf::Reader& r) {
        const uint16_t id = VINDLE_TRY(read_id(r));
        std::span<const uint8_t> data = r.read_to_end();
        return register_jpeg(id, std::vector<uint8_t>(data.begin(), data.end()), std::nullopt);
    }

    HandlerResult define_bits_jpeg_3_or_4(swf::Reader& r, uint8_t jpeg_version) {
        const uint16_t id = VINDLE_TRY(read_id(r));
        auto size = r.read_u32();
        if (!size) return std::unexpected(tag_utils::Error(size.error()));
        // The fourth version has a 16-bit field between the size and the image. Its value is not
        // used, but it must be read, or the image slice would start two bytes early.
        if (jpeg_version == 4) {
            auto deblocking = r.read_u16();
            if (!deblocking) return std::unexpected(tag_utils::Error(deblocking.error()));
        }
        auto image = r.read_slice(*size);
        if (!image) return std::unexpected(tag_utils::Error(image.error()));
        // Everything behind the image is alpha data. With nothing left, the bitmap still gets an
        // alpha vector, an empty one, and not the nullopt that the first two JPEG tags pass.
        std::span<const uint8_t> alpha = r.read_to_end();
        return register_jpeg(id, std::vector<uint8_t>(image->begin(), image->end()),
                             std::vector<uint8_t>(alpha.begin(), alpha.end()));
    }

    HandlerResult define_bits_lossless(swf::Reader& r, uint8_t lossless_version) {
        auto tag = swf::read_define_bits_lossless(r, lossless_version);
        if (!tag) return std::unexpected(tag_utils::Error(std::move(tag).error()));
        // The pixel data is copied from the tag into the bitmap as read, together with the format
        // and size needed to expand it later.
        CompressedBitmap c{
            CompressedBitmap::Lossless{tag->version, tag->id, tag->format, tag->width, tag->height,
                                       std::vector<uint8_t>(tag->data.begin(), tag->data.end())}};
        register_character(tag->id, Character::bitmap(mc_.alloc<BitmapCharacter>(std::move(c))));
        return ControlFlow::Continue;
    }

    // ---- kinds whose display objects come with later subsystems

    // Buttons, static and editable text, fonts and video streams: the record is
    // read (so a broken tag is reported as such); the character is registered once
    // its display kind exists.
    template <class T>
    HandlerResult read_only(swf::Result<T> record, std::string_view what) {
        if (!record) return std::unexpected(tag_utils::Error(std::move(record).error()));
        movie_clip_preload_timeline_log()->debug("{} read; its character kind is not available yet", what);
        return ControlFlow::Continue;
    }

    HandlerResult define_button(swf::Reader& r, uint8_t button_version) {
        auto button = button_version == 1 ? swf::read_define_button_1(r) : swf::read_define_button_2(r);
        if (!button) return std::unexpected(tag_utils::Error(std::move(button).error()));
        // The movie's script type picks the kind of button, whichever of the two tags defined it.
        // The tags that amend a button later look for these kinds, and the AVM1 kind also receives
        // the movie slice.
        if (is_avm2_movie(clip_.movie())) {
            auto b = display_object::Avm2Button::from_swf_tag(mc_, *button, clip_.movie());
            register_character(button->id, Character::from_display_object(b));
            return ControlFlow::Continue;
        }
        auto b = display_object::Avm1Button::from_swf_tag(mc_, *button, clip_.movie(), shared_.swf());
        register_character(button->id, Character::from_display_object(b));
        return ControlFlow::Continue;
    }

    HandlerResult define_button_cxform(swf::Reader& r) {
        auto record = swf::read_define_button_cxform(r);
        if (!record) return std::unexpected(tag_utils::Error(std::move(record).error()));
        // This tag amends a button that is already registered, so it takes effect only when it
        // follows the definition in the stream. A missing id or another kind of character gives a
        // warning and the walk goes on.
        auto c = library_->character_by_id(record->id);
        if (!c)
            movie_clip_preload_timeline_log()->warn("DefineButtonCxform: Character ID {} doesn't exist",
                                                    record->id);
        else if (auto b = c->display_object().as<display_object::Avm1Button>())
            b->set_record_color_transforms(record->color_transforms);
        else
            movie_clip_preload_timeline_log()->warn("DefineButtonCxform: Tried to apply on non-button ID {}",
                                                    record->id);
        return ControlFlow::Continue;
    }

    HandlerResult define_button_sound(swf::Reader& r) {
        auto record = swf::read_define_button_sound(r);
        if (!record) return std::unexpected(tag_utils::Error(std::move(record).error()));
        // As with the color transforms, the button has to be registered by now. Sounds can be set
        // on both button kinds, and a character of neither kind is left as it is with a warning.
        auto c = library_->character_by_id(record->id);
        if (!c)
            movie_clip_preload_timeline_log()->warn("DefineButtonSound: Character ID {} doesn't exist",
                                                    record->id);
        else if (auto b1 = c->display_object().as<display_object::Avm1Button>())
            b1->set_sounds(*record);
        else if (auto b2 = c->display_object().as<display_object::Avm2Button>())
            b2->set_sounds(*record);
        else
            movie_clip_preload_timeline_log()->warn("DefineButtonSound: Tried to apply on non-button ID {}",
                                                    record->id);
        return ControlFlow::Continue;
    }

    // ---- fonts

    common::TextEncoding encoding() const { return common::encoding_for_swf_version(version()); }

    void register_font(uint16_t id, font::Font f) {
        // A font is entered twice: in the font map under its descriptor, for lookup by name and
        // style, and in the library under its id, for tags that refer to it by number.
        // define_font_info relies on the second entry to find the font.
        library_->font_map().register_with_descriptor(f, f.descriptor());
        register_character(id, Character::font(f.data()));
    }

    HandlerResult define_font_1(swf::Reader& r) {
        auto tag = swf::read_define_font_1(r);
        if (!tag) return std::unexpected(tag_utils::Error(std::move(tag).error()));
        // DefineFont carries glyph outlines but no name, so the font is assembled by hand with
        // just its id and shapes. A later DefineFontInfo adds the name by registering the same
        // font under a second descriptor.
        swf::Font font;
        font.version = 1;
        font.id = tag->id;
        font.glyphs.reserve(tag->glyphs.size());
        for (auto& records : tag->glyphs) {
            swf::Glyph g;
            g.shape_records = std::move(records);
            font.glyphs.push_back(std::move(g));
        }
        register_font(font.id,
                      font::Font::from_swf_tag_compact(mc_, font, {}, {}, encoding(), FontType::Embedded));
        return ControlFlow::Continue;
    }

    HandlerResult define_compact_font(swf::Reader& r, uint8_t font_version) {
        const std::span<const uint8_t> body = r.get_ref();
        std::optional<common::CompactFont> compact;
        const common::SwfMovie movie = clip_.movie();
        if (const auto& pre = movie->preparse()) {
            if (auto taken = pre->take(movie->data(), body)) {
                if (auto* f = std::get_if<common::Preparsed::Font>(&taken->value)) {
                    // A font parsed in advance is taken only if its ranges fit this body.
                    // Otherwise it is dropped and the tag is read afresh below, so a mismatch
                    // costs time but does not lose the font.
                    if (consistent(f->font, body.size())) compact = std::move(f->font);
                }
            }
        }
        if (!compact) {
            auto read = common::CompactFont::read(body, version(), font_version);
            if (!read) return std::unexpected(tag_utils::Error(std::move(read).error()));
            compact = std::move(*read);
        }
        std::vector<common::SwfSlice> glyphs;
        if (compact->glyph_offsets) {
            glyphs.reserve(compact->glyph_offsets->size());
            // Each slice starts at its glyph's offset and runs to the end of the tag, not to the
            // next glyph. In a body of 100 bytes, offset 40 gives 60 bytes. The glyph's own end
            // record closes the outline.
            for (uint32_t o : *compact->glyph_offsets) glyphs.push_back(subslice(body.subspan(o)));
        }
        const auto name = body.subspan(compact->name_start, compact->name_end - compact->name_start);
        const uint16_t id = compact->font.id;
        register_font(id, font::Font::from_swf_tag_compact(mc_, compact->font, name, std::move(glyphs),
                                                           encoding(), FontType::Embedded));
        return ControlFlow::Continue;
    }

    // A pre-parsed font is used only when every range it names lies in the tag.
    static bool consistent(const common::CompactFont& f, size_t body_size) {
        // These checks guard the subspan calls in define_compact_font, where a start beyond the
        // body would be undefined behavior. An offset equal to the body size passes, as it gives
        // an empty slice, and the name range may be empty but not reversed.
        if (f.name_start > f.name_end || f.name_end > body_size) return false;
        if (f.glyph_offsets) {
            for (uint32_t o : *f.glyph_offsets)
                if (o > body_size) return false;
        }
        return true;
    }

    HandlerResult define_font_4(swf::Reader& r) {
        // Three bytes cover the 16-bit id and the flags, so the two reads below cannot fail.
        if (r.remaining() < 3) return std::unexpected(tag_utils::Error::eof());
        const uint16_t id = *r.read_u16();
        const uint8_t flags = *r.read_u8();
        const std::span<const uint8_t> rest = r.get_ref();
        // The name runs up to a zero byte and has no stored length. Without that byte there is no
        // telling where the font data begins, so the tag is refused.
        const auto nul = std::find(rest.begin(), rest.end(), uint8_t{0});
        if (nul == rest.end())
            return std::unexpected(tag_utils::Error::invalid_data("DefineFont4 name without end"));
        const size_t name_len = static_cast<size_t>(nul - rest.begin());
        const wstr::WStrCow name = common::decode(rest.first(name_len), encoding());
        // Bit 1 of the flags means bold, bit 2 italic, and bit 4 says that font data follows the
        // name. Flags of 5, for instance, give a bold font that brings its own data.
        font::FontDescriptor descriptor =
            font::FontDescriptor::from_parts(name.view(), (flags & 1) != 0, (flags & 2) != 0);
        // A tag without data still registers a font, so that its id and its descriptor can be
        // found, but the font is an empty one.
        if ((flags & 4) == 0) {
            register_font(id, font::Font::empty(mc_, std::move(descriptor), FontType::EmbeddedCFF));
            return ControlFlow::Continue;
        }
        // The extra 1 steps over the zero byte that ends the name. The data is then copied into a
        // shared vector, which lets the font hold on to it apart from the tag.
        const auto data_span = rest.subspan(name_len + 1);
        auto data = std::make_shared<const std::vector<uint8_t>>(data_span.begin(), data_span.end());
        auto f =
            font::Font::from_font_file(mc_, std::move(descriptor), std::move(data), 0, FontType::EmbeddedCFF);
        if (!f) {
            return std::unexpected(tag_utils::Error(
                tag_utils::Error::Value(tag_utils::Error::InvalidFont{f.error().to_string()})));
        }
        register_font(id, *f);
        return ControlFlow::Continue;
    }

    HandlerResult define_font_info(swf::Reader& r, uint8_t info_version) {
        auto info = swf::read_define_font_info(r, info_version);
        if (!info) return std::unexpected(tag_utils::Error(std::move(info).error()));
        // Only a registered font takes the name, in its own style.
        const std::optional<font::Font> f = library_->font_by_id(info->id);
        // An id that is unknown or names no font is passed over without a warning, so this tag has
        // an effect only when it comes after its font.
        if (!f) return ControlFlow::Continue;
        const wstr::WStrCow name = common::decode(info->name, encoding());
        library_->font_map().register_with_descriptor(
            *f, font::FontDescriptor::from_parts(name.view(), f->descriptor().is_bold,
                                                 f->descriptor().is_italic));
        // The font map was changed through a call that does not receive mc_, so the collector has
        // to be told that the library may now hold a new reference.
        mc_.write_barrier(library_);
        return ControlFlow::Continue;
    }

    HandlerResult define_sound(swf::Reader& r) {
        auto sound = swf::read_define_sound(r);
        if (!sound) return std::unexpected(tag_utils::Error(std::move(sound).error()));
        // The tag is parsed before this check, so a broken sound is an error even for a player
        // without audio. Without a backend the id simply stays unregistered.
        if (context_.audio == nullptr) return ControlFlow::Continue;
        auto handle = context_.audio->register_sound(*sound);
        // A sound the backend refuses is logged and its id stays free. The walk goes on, since one
        // bad sound should not cost the rest of the timeline.
        if (!handle) {
            movie_clip_preload_timeline_log()->error(
                "MovieClip::define_sound: Unable to register sound ID {}", sound->id);
            return ControlFlow::Continue;
        }
        register_character(sound->id, Character::sound(*handle));
        return ControlFlow::Continue;
    }

    HandlerResult define_video_stream(swf::Reader& r) {
        auto tag = swf::read_define_video_stream(r);
        if (!tag) return std::unexpected(tag_utils::Error(std::move(tag).error()));
        auto v = display_object::Video::from_swf_tag(mc_, *tag, clip_.movie());
        register_character(tag->id, Character::from_display_object(v));
        return ControlFlow::Continue;
    }

    HandlerResult video_frame(swf::Reader& r) {
        if (r.remaining() < 4) return std::unexpected(tag_utils::Error::eof());
        const uint16_t stream_id = *r.read_u16();
        const uint16_t frame = *r.read_u16();
        auto c = library_->character_by_id(stream_id);
        // The stream must already be registered as a video. A missing id or another kind of
        // character is an error here, not a warning as with the button tags, and so it ends the
        // walk.
        auto video = c ? c->display_object().as<display_object::Video>() : nullptr;
        if (!video)
            return std::unexpected(tag_utils::Error(
                tag_utils::Error::Value(tag_utils::Error::PreloadVideoIntoInvalidCharacter{stream_id})));
        video->preload_swf_frame(frame, subslice(r.read_to_end()));
        return ControlFlow::Continue;
    }

    HandlerResult define_binary_data(swf::Reader& r) {
        // Six bytes come before the data: the id and a 32-bit field that is read just to step past
        // it. An empty rest is still registered.
        if (r.remaining() < 6) return std::unexpected(tag_utils::Error::eof());
        const uint16_t id = *r.read_u16();
        (void)r.read_u32();
        register_character(id, Character::binary_data(mc_.alloc<BinaryData>(subslice(r.read_to_end()))));
        return ControlFlow::Continue;
    }

    HandlerResult define_scaling_grid(swf::Reader& r) {
        if (r.remaining() < 2) return std::unexpected(tag_utils::Error::io(swf::io_fill_buffer()));
        const uint16_t id = *r.read_u16();
        auto rect = swf::read_rectangle(r);
        if (!rect) return std::unexpected(tag_utils::Error(std::move(rect).error()));
        auto c = library_->character_by_id(id);
        // An unknown id is passed over in silence. A known one must be a movie clip or a button,
        // as the grid is stored on the character's prototype object.
        if (!c) return ControlFlow::Continue;
        DisplayObject proto = c->display_object();
        if (c->kind() != Character::Kind::MovieClip && c->kind() != Character::Kind::Avm1Button &&
            c->kind() != Character::Kind::Avm2Button) {
            movie_clip_preload_timeline_log()->warn("DefineScalingGrid for invalid ID {}", id);
            return ControlFlow::Continue;
        }
        const double x_min = rect->x_min.get(), x_max = rect->x_max.get();
        const double y_min = rect->y_min.get(), y_max = rect->y_max.get();
        // Edges are cut to whole pixels of 20 twips, toward zero, and the far edges come from the
        // cut width and height, not from their own values. With x from 35 to 105, left is 20, the
        // width of 70 becomes 60 and right is 80, where cutting 105 itself would give 100. Doubles
        // keep the subtraction from overflowing, and the conversion back saturates.
        const double left = std::trunc(x_min / 20.0) * 20.0;
        const double top = std::trunc(y_min / 20.0) * 20.0;
        const double right = left + std::trunc((x_max - x_min) / 20.0) * 20.0;
        const double bottom = top + std::trunc((y_max - y_min) / 20.0) * 20.0;
        proto->base().scaling_grid = TwipsRect{Twips(saturating_i32(left)), Twips(saturating_i32(right)),
                                               Twips(saturating_i32(top)), Twips(saturating_i32(bottom))};
        return ControlFlow::Continue;
    }

    HandlerResult csm_text_settings(swf::Reader& r) {
        auto settings = swf::read_csm_text_settings(r);
        if (!settings) return std::unexpected(tag_utils::Error(std::move(settings).error()));
        // The settings are applied to a text that is already registered, so the tag has to follow
        // its text in the stream. Static text takes them as they are; an editable field also needs
        // a layout context to take them in.
        auto c = library_->character_by_id(settings->id);
        if (!c) {
            movie_clip_preload_timeline_log()->warn(
                "Tried to apply CSMTextSettings to unregistered character ID {}", settings->id);
        } else if (auto text = c->display_object().as<display_object::Text>()) {
            text->set_render_settings(TextRenderSettings::from_csm(*settings));
        } else if (auto field = c->display_object().as<display_object::EditText>()) {
            html::LibraryLayoutContext layout = display_object::update_layout_context(context_);
            field->set_render_settings(
                layout, EditTextRenderSettings::from_csm(TextRenderSettings::from_csm(*settings)));
        } else {
            movie_clip_preload_timeline_log()->warn(
                "Tried to apply CSMTextSettings to non-text character ID {}", settings->id);
        }
        return ControlFlow::Continue;
    }

    // ---- exports and imports

    HandlerResult export_assets(swf::Reader& r) {
        auto exports = swf::read_export_assets(r);
        if (!exports) return std::unexpected(tag_utils::Error(std::move(exports).error()));
        // The movie that imported this one, when it is an asset movie.
        gc::Gc<MovieLibrary> importer_library;
        if (auto importer = shared_.importer())
            importer_library = context_.library->library_for_movie_mut(mc_, importer->movie());
        for (const swf::ExportedAsset& e : *exports) {
            auto name = common::AvmString::make(mc_, decode_name(e.name, version()));
            auto character = library_->character_by_id(e.id);
            if (!character) {
                movie_clip_preload_timeline_log()->error("Export asset: {} (ID: {}) not found in library",
                                                         name.to_utf8(), e.id);
                // One missing character does not spoil the tag: its name is logged and skipped,
                // and the remaining exports are still registered.
                continue;
            }
            display_object::register_export(mc_, *library_, e.id, name);
            movie_clip_preload_timeline_log()->debug("register_export asset: {} (ID: {})", name.to_utf8(),
                                                     e.id);
            if (!importer_library) continue;
            // The names link the two movies, while each keeps its own ids. If the importer asked
            // for "ball" as 7 and this movie exports "ball" as 3, the character is also registered
            // in the importer's library under 7.
            if (auto wanted = importer_library->import_id(name.as_wstr())) {
                importer_library->register_character(mc_, *wanted, *character);
                display_object::register_export(mc_, *importer_library, *wanted, name);
                movie_clip_preload_timeline_log()->debug(
                    "Registering parent asset: {} (Parent ID: {})(ID: {})", name.to_utf8(), *wanted, e.id);
            }
        }
        return ControlFlow::Continue;
    }

    HandlerResult import_assets(swf::Reader& r, TagCode code) {
        auto imports =
            code == TagCode::ImportAssets ? swf::read_import_assets(r) : swf::read_import_assets_2(r);
        if (!imports) return std::unexpected(tag_utils::Error(std::move(imports).error()));
        // The URL is UTF-8 whatever the version; an empty one imports nothing.
        std::string url = utf8_lossy(imports->url.bytes());
        if (url.empty()) return ControlFlow::Continue;
        for (const swf::ExportedAsset& e : imports->imports) {
            wstr::WString name = decode_name(e.name, version());
            movie_clip_preload_timeline_log()->debug("Importing asset: {} (ID: {})", name.to_utf8(), e.id);
            // The wanted names must be in the library before the load below starts, because the
            // exports of the loaded movie are matched against them to find the ids they go to.
            library_->register_import(name, e.id);
        }
        start_asset_movie_load(context_, gc::Gc<MovieClip>::from_raw(&clip_), std::move(url));
        return ControlFlow::Continue;
    }

    // ---- labels and scenes

    void add_frame_label(uint16_t frame, wstr::WString label) {
        // The list keeps every label in the order met, duplicates included, while the map used for
        // lookup keeps the first. With "start" on frames 3 and 9 the list has both and the name
        // leads to 3.
        shared_.frame_label_list.emplace_back(frame, label);
        if (shared_.frame_labels.contains(label)) {
            movie_clip_preload_timeline_log()->warn("Movie clip {}: Duplicated frame label", shared_.id());
            return;
        }
        shared_.frame_labels.emplace(std::move(label), frame);
    }

    HandlerResult frame_label(swf::Reader& r) {
        // Once the scene tag has supplied scenes, single labels are ignored, because that tag
        // brings its own set of frame labels.
        if (!shared_.scenes.empty()) return ControlFlow::Continue;
        auto label = r.read_str();
        if (!label) return std::unexpected(tag_utils::Error(label.error()));
        if (version() >= 6 && !r.empty()) (void)r.read_u8();  // the named-anchor byte
        wstr::WString text = decode_name(*label, version());
        // Labels of AVM1 movies are stored in ASCII lower case, so a lookup has to lower its name
        // in the same way. AS3 labels keep their case.
        if (!is_avm2()) text = wstr::str_to_ascii_lowercase(text);
        // preload_frame can stand at 65536 after its cap, which would turn into 0 in 16 bits; the
        // clamp keeps it at 65535.
        add_frame_label(static_cast<uint16_t>(std::min<uint32_t>(shared_.preload_frame, 65535)),
                        std::move(text));
        return ControlFlow::Continue;
    }

    HandlerResult scene_and_frame_labels(swf::Reader& r) {
        auto data = swf::read_define_scene_and_frame_label_data(r);
        if (!data) return std::unexpected(tag_utils::Error(std::move(data).error()));
        auto scenes = data->scenes;
        // Sorting by start frame comes first because the end of a scene is taken from the start of
        // the next one, and the tag need not list them in order. The sort works on a copy and
        // leaves the parsed data alone.
        std::sort(scenes.begin(), scenes.end(),
                  [](const auto& a, const auto& b) { return a.frame_num < b.frame_num; });
        for (size_t i = 0; i < scenes.size(); ++i) {
            const uint16_t frame = static_cast<uint16_t>(scenes[i].frame_num);
            // The last scene has no follower and ends with the clip. The tag counts frames from 0
            // and the timeline from 1. Starts of 0 and 10 in a clip of 25 frames give a scene at
            // frame 1 with 10 frames and one at frame 11 with 15.
            const uint16_t end = i + 1 < scenes.size() ? static_cast<uint16_t>(scenes[i + 1].frame_num)
                                                       : shared_.total_frames();
            Scene scene{decode_name(scenes[i].label, version()), static_cast<uint16_t>(frame + 1),
                        static_cast<uint16_t>(end - frame)};
            // As with the labels, the vector keeps each scene and the map only the first of a
            // name. Filling the vector is also what makes frame_label ignore later labels.
            shared_.scenes.push_back(scene);
            if (shared_.scene_labels.contains(scene.name)) {
                movie_clip_preload_timeline_log()->warn("Movie clip {}: Duplicated scene label",
                                                        shared_.id());
            } else {
                shared_.scene_labels.emplace(scene.name, scene);
            }
        }
        // These frame numbers count from 0 too, hence the added 1. They are added even if the tag
        // lists no scenes, and in that case later FrameLabel tags count as well.
        for (const auto& l : data->frame_labels)
            add_frame_label(static_cast<uint16_t>(l.frame_num + 1), decode_name(l.label, version()));
        return ControlFlow::Continue;
    }

    // ---- script tags

    EagerTags& eager_entry() { return shared_.eager_tags[static_cast<uint16_t>(shared_.preload_frame - 1)]; }

    HandlerResult preload_bytecode_tag(swf::Reader& r, TagCode code) {
        if (!is_avm2()) {
            movie_clip_preload_timeline_log()->warn(code == TagCode::DoAbc ? "DoABC tag in AVM1 movie"
                                                                           : "DoABC2 tag in AVM1 movie");
            return ControlFlow::Continue;
        }
        // The bytecode is not run here. The tag's code and data are filed under the current frame,
        // counted from 0, in stream order, so that the timeline can run them when it gets there.
        eager_entry().bytecode_tags.push_back({code, subslice(r.read_to_end())});
        return ControlFlow::Continue;
    }

    HandlerResult symbol_class(swf::Reader& r) {
        EagerTags& entry = eager_entry();
        auto count = r.read_u16();
        if (!count) return std::unexpected(tag_utils::Error::io(count.error()));
        // The names are added to the frame's entry one at a time. If the tag breaks off early, the
        // pairs read before the break stay in the entry and the error goes to the caller.
        for (uint16_t i = 0; i < *count; ++i) {
            auto id = r.read_u16();
            if (!id) return std::unexpected(tag_utils::Error::io(id.error()));
            auto name = r.read_str();
            if (!name) return std::unexpected(tag_utils::Error::io(name.error()));
            // Class names are read as UTF-8 whatever the SWF version, unlike labels and export
            // names, which go through decode_name.
            entry.symbol_classes.push_back({wstr::WString::from_utf8_bytes_inner({}, name->bytes()), *id});
        }
        return ControlFlow::Continue;
    }

    HandlerResult do_init_action(swf::Reader& r) {
        // The target: this clip, or the clip whose ImportAssets loaded its movie.
        gc::Gc<MovieClip> target = gc::Gc<MovieClip>::from_raw(&clip_);
        for (;;) {
            // The test is repeated for each importer up the chain, not just for this movie. An
            // AVM1 asset movie that was imported into an AS3 one is therefore turned away as well.
            if (target->movie()->is_action_script_3()) {
                movie_clip_preload_timeline_log()->warn("DoInitAction tag in AVM2 movie");
                return ControlFlow::Continue;
            }
            auto importer = target->shared()->importer();
            if (!importer) break;
            target = importer;
        }
        if (r.remaining() < 2) return std::unexpected(tag_utils::Error::io(swf::io_fill_buffer()));
        (void)r.read_u16();
        common::SwfSlice actions = subslice(r.read_to_end());
        if (actions.is_empty()) return ControlFlow::Continue;
        // Init actions run at once in the AVM1 interpreter; with none in the player
        // nothing runs.
        if (context_.avm1 == nullptr) return ControlFlow::Continue;
        movie_clip_preload_timeline_log()->debug("DoInitAction of {} bytes waits for the AVM1 interpreter",
                                                 actions.len());
        return ControlFlow::Continue;
    }

    HandlerResult script_limits(swf::Reader& r) {
        if (r.remaining() < 4) return std::unexpected(tag_utils::Error::io(swf::io_fill_buffer()));
        // The recursion limit comes first and the script timeout second; the timeout is read and
        // dropped. The limit is written through the context, not kept per movie, so the last tag
        // met sets it.
        const uint16_t max_recursion = *r.read_u16();
        (void)r.read_u16();
        // The recursion limit is the AVM1 interpreter's setting.
        if (context_.avm1_max_recursion != nullptr) *context_.avm1_max_recursion = max_recursion;
        return ControlFlow::Continue;
    }

    HandlerResult sound_stream_head(swf::Reader& r) {
        auto head = swf::read_sound_stream_head(r);
        if (!head) return std::unexpected(tag_utils::Error(std::move(head).error()));
        // Kept on the shared data, so all instances of the clip see it. A second head in the same
        // stream replaces the first.
        shared_.audio_stream_head = *head;
        return ControlFlow::Continue;
    }

    UpdateContext& context_;
    gc::Mutation& mc_;
    MovieClip& clip_;
    MovieClipShared& shared_;
    // The caller's own budget, handed on by reference to nested sprites, so that one step has one
    // limit however deep it goes.
    tag_utils::PreloadBudget& budget_;
    // The library of the clip's movie. A nested sprite is created with the same movie, so its own
    // Preloader works on this library too.
    gc::Gc<MovieLibrary> library_;
    const uint8_t* tag_body_ = nullptr;  // the body of the tag being handled
};

}  // namespace

namespace display_object {

tag_utils::Result<void> MovieClip::define_at_frame(UpdateContext& context, swf::Reader& body, TagCode code) {
    // These checks settle most of the question before a Preloader is built. The null checks have
    // to come first, since the constructor dereferences the library.
    if (!redefinable_at_frame(code) || context.library == nullptr || !movie()) return {};
    auto lib = context.library->library_for_movie(movie());
    if (!lib || !lib->frees_characters()) return {};
    // Nothing is charged on this path, but the Preloader needs a budget to refer to. It is
    // declared first so that it outlives the Preloader.
    tag_utils::PreloadBudget budget = tag_utils::PreloadBudget::unlimited();
    Preloader preloader(context, *this, budget);
    return preloader.define_at_frame(body, code);
}

void MovieClip::free_character_at_frame(UpdateContext& context, uint16_t id) {
    // Without a library or a movie there is nothing to free. Unlike define_at_frame, this does not
    // ask whether preload has noted the id as freed.
    if (context.library == nullptr || !movie()) return;
    tag_utils::PreloadBudget budget = tag_utils::PreloadBudget::unlimited();
    Preloader preloader(context, *this, budget);
    preloader.free_at_frame(id);
}

// Runs one step and returns true once the stream needs no further preload, false if it must be
// called again. The position, the pending sprite and the frame counter live in the shared data, so
// a step resumes where the last one paused. A pending sprite is continued first, then decode_tags
// feeds each tag to Preloader::handle until the budget is spent or the stream ends, and conclude
// saves the state.
bool MovieClip::preload(UpdateContext& context, tag_utils::PreloadBudget& budget) {
    VINDLE_ASSERT(context.library != nullptr);
    MovieClipShared& shared = *shared_;
    const uint32_t frame_on_entry = shared.preload_frame;
    // While imports are outstanding the call changes nothing, so tags behind the import are not
    // read before the imported characters can be there.
    if (shared.waiting_for_imports) return false;
    const common::SwfSlice& slice = shared.swf();
    // A position at or past the end means nothing is left. An empty stream returns here on its
    // first call, without passing through conclude.
    if (shared.preload_pos >= slice.len()) return true;

    swf::Reader reader = slice.read_from(static_cast<size_t>(shared.preload_pos));
    Preloader preloader(context, *this, budget);
    // The offset is worked out from what the reader has left. With 300 of 1000 bytes remaining it
    // is 700, and the next step starts its reader there.
    auto position = [&] { return static_cast<uint64_t>(slice.len() - reader.remaining()); };
    // From here on each return goes through this lambda, so that the position, the frame counter
    // and the imports are brought up to date on a pause as well as at the end.
    auto conclude = [&](bool finished) {
        // An asset movie takes what its importer exports, wherever the id is free.
        display_object::import_exports_of_importer(context, shared);
        if (finished) {
            // A stream that ends without a ShowFrame leaves the counter at 1. It is moved to 2, as
            // if frame 1 had been shown.
            if (shared.preload_frame == 1) shared.preload_frame = 2;
            shared.preload_pos = MovieClipShared::PRELOAD_DONE;
        } else {
            shared.preload_pos = position();
        }
        // Marked only if this step moved the frame counter. A step that paused within a frame has
        // no new frame to offer.
        if (shared.preload_frame != frame_on_entry) mark_construct_pending_up(handle());
        return finished;
    };

    if (shared.preload_sprite_pending) {
        // The flag is cleared before the sprite is looked at. If the character is gone or is no
        // longer the same kind, the error is logged once and the walk goes on behind the sprite,
        // instead of failing the same way on each step.
        shared.preload_sprite_pending = false;
        const uint16_t id = shared.preload_sprite_id;
        auto lib = context.library->library_for_movie_mut(context.gc(), movie());
        auto c = lib->character_by_id(id);
        if (!c) {
            logger(MOVIE_CLIP_PRELOAD_LOG_TARGET)->error("Symbol {} disappeared during preloading", id);
        } else if (auto sprite = c->display_object().as<MovieClip>();
                   sprite && sprite->shared()->sprite_nesting <= shared.sprite_nesting) {
            // The id now names a definition that is not nested in this one (it was
            // freed and defined again): resuming into it could loop.
            logger(MOVIE_CLIP_PRELOAD_LOG_TARGET)
                ->error("Symbol {} changed to unexpected type {}", id, kind_name(c->kind()));
        } else if (sprite) {
            // The sprite used up the budget again, so it stays pending and the outer stream is not
            // touched. Its reader has not moved, and the position saved is the one this step began
            // with.
            if (!sprite->preload(context, budget)) {
                shared.preload_sprite_pending = true;
                return conclude(false);
            }
        } else {
            logger(MOVIE_CLIP_PRELOAD_LOG_TARGET)
                ->error("Symbol {} changed to unexpected type {}", id, kind_name(c->kind()));
        }
    }

    // The first callback handles the tags. The second gets the ids of FreeCharacter tags and just
    // notes them: the characters stay in the library during preload and are freed when their frame
    // runs.
    tag_utils::Result<bool> walked = tag_utils::decode_tags(
        reader,
        [&](swf::Reader& body, swf::TagCode code, size_t length) {
            return preloader.handle(body, code, length);
        },
        [&](uint16_t id) { preloader.note_free(id); });
    // This must come before the test for the end. An import may be the last tag, and an empty
    // reader would then mark the clip as finished while its imports are still on the way.
    if (shared.waiting_for_imports) return conclude(false);
    // A spent budget alone makes none of these true, so the clip pauses. A failed walk counts as
    // finished, which keeps a broken tag from being tried again on each step; what was registered
    // before it stays.
    const bool finished = !walked || !*walked || shared.end_tag_seen || reader.empty();
    return conclude(finished);
}

uint32_t MovieClip::compressed_total_bytes() const {
    const common::SwfMovie m = movie();
    if (!m) return 0;
    if (is_root()) return static_cast<uint32_t>(m->compressed_length());
    const double data_len = static_cast<double>(m->data().size());
    // Guards the division below for a movie without data.
    if (data_len == 0) return 0;
    const double slice_len = static_cast<double>(static_cast<uint32_t>(shared_->swf().len()));
    // A nested clip has no compressed size of its own, so it gets a share of the file's in
    // proportion to its stream. With a file of 1000 bytes, 4000 bytes of data and a stream of 400,
    // the result is 100.
    return saturating_u32(std::floor(static_cast<double>(m->compressed_length()) * slice_len / data_len));
}

uint32_t MovieClip::compressed_loaded_bytes() const {
    const common::SwfMovie m = movie();
    if (!m) return 0;
    const uint32_t slice_len = static_cast<uint32_t>(shared_->swf().len());
    // For the root this is the uncompressed length from the header, which may exceed the tag
    // stream; for other clips it is the length of the stream itself.
    const int32_t l =
        is_root() ? static_cast<int32_t>(m->header().uncompressed_length) : static_cast<int32_t>(slice_len);
    const uint32_t l_pos = static_cast<uint32_t>(std::max(l, 0));
    uint32_t loaded;
    // A finished clip needs its own branch, because preload_pos then holds the PRELOAD_DONE marker
    // and not an offset. Loaded equals the length here, so the result comes out equal to
    // compressed_total_bytes.
    if (shared_->preload_finished()) {
        loaded = l_pos;
    } else {
        // Bytes outside the tag stream count as loaded from the start. For a root with a length of
        // 1000, a stream of 980 and a position of 480, this gives 500; with 600 compressed bytes
        // in total the result is 300. For a nested clip the two lengths cancel and the position
        // remains.
        loaded = static_cast<uint32_t>(shared_->preload_pos) + l_pos - slice_len;
    }
    // An empty clip reports 0 and avoids the division by zero below.
    if (l == 0) return 0;
    return saturating_u32(std::trunc(static_cast<double>(loaded) *
                                     static_cast<double>(compressed_total_bytes()) / static_cast<double>(l)));
}

}  // namespace display_object
}  // namespace vindle
