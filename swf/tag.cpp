/*
 * Turns the next tag of a SWF stream into a Tag and implements Tag's hand-managed union. Control
 * runs from read_tag to read_tag_at, which decodes the header and cuts out the body, then to
 * read_body, which picks a decoder by tag code. A DefineSprite body leads back into read_tag_at
 * one level deeper, until its End tag. The union part relies on one rule: kind_ names the single
 * live member of u_, so construction, copying, moving and destruction all switch on it. Those
 * switches, the constructors and the name table expand from one macro list, which keeps them in
 * step with TagKind.
 */
#include "swf/tag.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "swf/log.hpp"

namespace vindle::swf {

namespace {

// Expanded from the same list as TagKind, so a kind's numeric value is its index here;
// variant_name depends on that.
constexpr std::string_view KIND_NAMES[] = {
#define VINDLE_SWF_TAG_NAME(name) #name,
    VINDLE_SWF_TAG_KINDS(VINDLE_SWF_TAG_NAME)
#undef VINDLE_SWF_TAG_NAME
};

// Declared early because sprites and tags recurse into each other: read_tag_at, read_body,
// read_define_sprite and back.
Result<Tag> read_tag_at(Reader& r, unsigned depth);

// The payload's type alone decides the TagKind. Codes that build the same payload type, such as
// DefineShape to DefineShape4, therefore end up as one kind.
template <typename T>
Result<Tag> make(T&& t) {
    return Tag(std::forward<T>(t));
}

// `depth` is the number of sprites already around this one. Depths 0 to 31 are accepted and 32 is
// refused, which bounds the recursion, and with it the stack use, whatever the input nests.
Result<tags::DefineSprite> read_define_sprite(Reader& r, unsigned depth) {
    if (depth >= MAX_SPRITE_DEPTH)
        return std::unexpected(Error::invalid_data("DefineSprite nested too deeply"));
    tags::DefineSprite s;
    s.id = VINDLE_TRY(r.read_u16());
    s.num_frames = VINDLE_TRY(r.read_u16());
    // Only an End tag closes the sprite. If the body runs out first, read_tag_at reports end of
    // input and the whole sprite fails. The stored frame count is not compared with the tags that
    // were read.
    while (true) {
        Tag t = VINDLE_TRY(read_tag_at(r, depth + 1));
        if (t.is<tags::End>()) break;
        s.tags.push_back(std::move(t));
    }
    return s;
}

// Decodes the body of a tag with a name. `depth` counts the DefineSprite levels around it.
Result<Tag> read_body(TagCode code, Reader& r, unsigned depth) {
    // The reader covers this tag's body alone, so read_to_end below means the rest of the body and
    // not the rest of the movie.
    switch (code) {
        case TagCode::End: return make(tags::End{});
        case TagCode::ShowFrame: return make(tags::ShowFrame{});
        // The number passed to a shared decoder selects the record version, since several codes
        // use one payload type.
        case TagCode::DefineShape: return make(tags::DefineShape{VINDLE_TRY(read_define_shape(r, 1))});
        case TagCode::DefineShape2: return make(tags::DefineShape{VINDLE_TRY(read_define_shape(r, 2))});
        case TagCode::DefineShape3: return make(tags::DefineShape{VINDLE_TRY(read_define_shape(r, 3))});
        case TagCode::DefineShape4: return make(tags::DefineShape{VINDLE_TRY(read_define_shape(r, 4))});
        case TagCode::PlaceObject: return make(tags::PlaceObject{VINDLE_TRY(read_place_object(r))});
        case TagCode::PlaceObject2:
            return make(tags::PlaceObject{VINDLE_TRY(read_place_object_2_or_3(r, 2))});
        case TagCode::PlaceObject3:
            return make(tags::PlaceObject{VINDLE_TRY(read_place_object_2_or_3(r, 3))});
        case TagCode::PlaceObject4:
            return make(tags::PlaceObject{VINDLE_TRY(read_place_object_2_or_3(r, 4))});
        // The id is stored before the depth, while the payload lists depth first; reading into
        // locals keeps the stored order.
        case TagCode::RemoveObject: {
            uint16_t id = VINDLE_TRY(r.read_u16());
            uint16_t depth_ = VINDLE_TRY(r.read_u16());
            return make(tags::RemoveObject{depth_, id});
        }
        // This form stores the depth alone, so the character id stays empty.
        case TagCode::RemoveObject2: return make(tags::RemoveObject{VINDLE_TRY(r.read_u16()), std::nullopt});
        case TagCode::DefineBits: {
            uint16_t id = VINDLE_TRY(r.read_u16());
            return make(tags::DefineBits{id, r.read_to_end()});
        }
        case TagCode::DefineBitsJpeg2: {
            uint16_t id = VINDLE_TRY(r.read_u16());
            return make(tags::DefineBitsJpeg2{id, r.read_to_end()});
        }
        case TagCode::DefineButton: return make(tags::DefineButton{VINDLE_TRY(read_define_button_1(r))});
        case TagCode::DefineButton2: return make(tags::DefineButton2{VINDLE_TRY(read_define_button_2(r))});
        case TagCode::JpegTables: return make(tags::JpegTables{r.read_to_end()});
        case TagCode::SetBackgroundColor: return make(tags::SetBackgroundColor{VINDLE_TRY(read_rgb(r))});
        case TagCode::DefineFont: return make(tags::DefineFont{VINDLE_TRY(read_define_font_1(r))});
        case TagCode::DefineText: return make(tags::DefineText{VINDLE_TRY(read_define_text(r, 1))});
        case TagCode::DefineText2: return make(tags::DefineText2{VINDLE_TRY(read_define_text(r, 2))});
        case TagCode::DoAction: return make(tags::DoAction{r.read_to_end()});
        case TagCode::DefineFontInfo:
            return make(tags::DefineFontInfo{VINDLE_TRY(read_define_font_info(r, 1))});
        case TagCode::DefineFontInfo2:
            return make(tags::DefineFontInfo{VINDLE_TRY(read_define_font_info(r, 2))});
        case TagCode::DefineSound: return make(tags::DefineSound{VINDLE_TRY(read_define_sound(r))});
        case TagCode::StartSound: return make(tags::StartSound{VINDLE_TRY(read_start_sound_1(r))});
        // The class name comes before the sound info, where StartSound has a numeric id instead.
        case TagCode::StartSound2: {
            SwfStr class_name = VINDLE_TRY(r.read_str());
            SoundInfo info = VINDLE_TRY(read_sound_info(r));
            return make(tags::StartSound2{swf::StartSound2{class_name, std::move(info)}});
        }
        case TagCode::DefineButtonSound:
            return make(tags::DefineButtonSound{VINDLE_TRY(read_define_button_sound(r))});
        case TagCode::SoundStreamHead:
            return make(tags::SoundStreamHead{VINDLE_TRY(read_sound_stream_head(r))});
        case TagCode::SoundStreamHead2:
            return make(tags::SoundStreamHead2{VINDLE_TRY(read_sound_stream_head(r))});
        case TagCode::SoundStreamBlock: return make(tags::SoundStreamBlock{r.read_to_end()});
        case TagCode::DefineBitsLossless:
            return make(tags::DefineBitsLossless{VINDLE_TRY(read_define_bits_lossless(r, 1))});
        case TagCode::DefineBitsLossless2:
            return make(tags::DefineBitsLossless{VINDLE_TRY(read_define_bits_lossless(r, 2))});
        case TagCode::DefineButtonCxform:
            return make(tags::DefineButtonCxform{VINDLE_TRY(read_define_button_cxform(r))});
        case TagCode::Protect: {
            // An empty body means protection without a password, kept apart from a password that
            // is present but empty.
            if (r.empty()) return make(tags::Protect{std::nullopt});
            (void)VINDLE_TRY(r.read_u16());  // reserved
            return make(tags::Protect{VINDLE_TRY(r.read_str())});
        }
        // `size` counts the bytes of the image data; whatever follows them in the body is the
        // alpha data. A size larger than the rest of the body is an error.
        case TagCode::DefineBitsJpeg3: {
            tags::DefineBitsJpeg3 j;
            j.id = VINDLE_TRY(r.read_u16());
            uint32_t size = VINDLE_TRY(r.read_u32());
            j.version = 3;
            j.data = VINDLE_TRY(r.read_slice(size));
            j.alpha_data = r.read_to_end();
            return make(std::move(j));
        }
        // Shares the payload type of DefineBitsJpeg3, with `version` telling them apart. The
        // deblocking value sits between the size and the image data and is not counted in the
        // size, so it has to be read before the slice is taken.
        case TagCode::DefineBitsJpeg4: {
            tags::DefineBitsJpeg3 j;
            j.id = VINDLE_TRY(r.read_u16());
            uint32_t size = VINDLE_TRY(r.read_u32());
            j.version = 4;
            j.deblocking = Fixed8(VINDLE_TRY(r.read_i16()));
            j.data = VINDLE_TRY(r.read_slice(size));
            j.alpha_data = r.read_to_end();
            return make(std::move(j));
        }
        case TagCode::DefineEditText: return make(tags::DefineEditText{VINDLE_TRY(read_define_edit_text(r))});
        case TagCode::DefineSprite: return make(VINDLE_TRY(read_define_sprite(r, depth)));
        case TagCode::NameCharacter: {
            uint16_t id = VINDLE_TRY(r.read_u16());
            return make(tags::NameCharacter{id, VINDLE_TRY(r.read_str())});
        }
        case TagCode::ProductInfo: return make(tags::ProductInfo{VINDLE_TRY(read_product_info(r))});
        case TagCode::FrameLabel: return make(tags::FrameLabel{VINDLE_TRY(read_frame_label(r))});
        case TagCode::DefineMorphShape:
            return make(tags::DefineMorphShape{VINDLE_TRY(read_define_morph_shape(r, 1))});
        case TagCode::DefineMorphShape2:
            return make(tags::DefineMorphShape{VINDLE_TRY(read_define_morph_shape(r, 2))});
        case TagCode::DefineFont2: return make(tags::DefineFont2{VINDLE_TRY(read_define_font_2(r, 2))});
        // Becomes a DefineFont2 tag as well; the 3 tells the decoder which layout to expect.
        case TagCode::DefineFont3: return make(tags::DefineFont2{VINDLE_TRY(read_define_font_2(r, 3))});
        case TagCode::DefineFont4: return make(tags::DefineFont4{VINDLE_TRY(read_define_font_4(r))});
        case TagCode::ExportAssets: return make(tags::ExportAssets{VINDLE_TRY(read_export_assets(r))});
        case TagCode::ImportAssets: return make(tags::ImportAssets{VINDLE_TRY(read_import_assets(r))});
        case TagCode::ImportAssets2: return make(tags::ImportAssets{VINDLE_TRY(read_import_assets_2(r))});
        case TagCode::EnableDebugger: return make(tags::EnableDebugger{VINDLE_TRY(r.read_str())});
        case TagCode::EnableDebugger2: {
            (void)VINDLE_TRY(r.read_u16());  // reserved
            return make(tags::EnableDebugger{VINDLE_TRY(r.read_str())});
        }
        case TagCode::DoInitAction: {
            uint16_t id = VINDLE_TRY(r.read_u16());
            return make(tags::DoInitAction{id, r.read_to_end()});
        }
        case TagCode::DefineVideoStream:
            return make(tags::DefineVideoStream{VINDLE_TRY(read_define_video_stream(r))});
        case TagCode::VideoFrame: {
            uint16_t stream_id = VINDLE_TRY(r.read_u16());
            uint16_t frame = VINDLE_TRY(r.read_u16());
            return make(tags::VideoFrame{stream_id, frame, r.read_to_end()});
        }
        case TagCode::DebugId: {
            // Exactly 16 bytes are taken, which matches the array they are copied into. Unlike the
            // byte views of other payloads, this id does not point into the movie data.
            auto bytes = VINDLE_TRY(r.read_exact(16));
            tags::DebugId d;
            std::copy(bytes.begin(), bytes.end(), d.id.begin());
            return make(d);
        }
        case TagCode::ScriptLimits: {
            uint16_t rec = VINDLE_TRY(r.read_u16());
            uint16_t timeout = VINDLE_TRY(r.read_u16());
            return make(tags::ScriptLimits{rec, timeout});
        }
        case TagCode::SetTabIndex: {
            uint16_t d = VINDLE_TRY(r.read_u16());
            uint16_t index = VINDLE_TRY(r.read_u16());
            return make(tags::SetTabIndex{d, index});
        }
        case TagCode::FileAttributes:
            // 0x79 is the union of the five flags declared in FileAttributesFlags (0x01, 0x08,
            // 0x10, 0x20 and 0x40); other bits are dropped. A stored 0x0B becomes 0x09.
            return make(tags::FileAttributes{FileAttributesFlags(VINDLE_TRY(r.read_u32()) & 0x79u)});
        case TagCode::DoAbc: return make(tags::DoAbc{r.read_to_end()});
        case TagCode::DefineFontAlignZones:
            return make(tags::DefineFontAlignZones{VINDLE_TRY(read_define_font_align_zones(r))});
        case TagCode::CsmTextSettings:
            return make(tags::CsmTextSettings{VINDLE_TRY(read_csm_text_settings(r))});
        case TagCode::SymbolClass: {
            uint16_t count = VINDLE_TRY(r.read_u16());
            tags::SymbolClass s;
            // The count comes from the file, so the reservation is capped by the bytes left: a
            // count of 65535 with 40 bytes remaining reserves 40 entries. Each link takes at least
            // the two bytes of its id, so the cap never falls short for a list that fits in the
            // body.
            s.links.reserve(std::min<size_t>(count, r.remaining()));
            for (uint16_t i = 0; i < count; ++i) {
                uint16_t id = VINDLE_TRY(r.read_u16());
                s.links.push_back(SymbolClassLink{id, VINDLE_TRY(r.read_str())});
            }
            return make(std::move(s));
        }
        case TagCode::Metadata: return make(tags::Metadata{VINDLE_TRY(r.read_str())});
        case TagCode::DefineScalingGrid: {
            uint16_t id = VINDLE_TRY(r.read_u16());
            return make(tags::DefineScalingGrid{id, VINDLE_TRY(read_rectangle(r))});
        }
        case TagCode::DoAbc2: {
            // Keeps the lazy-initialize bit and drops the others, so stored flags of 3 become 1.
            uint32_t flags = VINDLE_TRY(r.read_u32()) & tags::DoAbc2::LAZY_INITIALIZE;
            SwfStr name = VINDLE_TRY(r.read_str());
            return make(tags::DoAbc2{flags, name, r.read_to_end()});
        }
        case TagCode::DefineSceneAndFrameLabelData:
            return make(
                tags::DefineSceneAndFrameLabelData{VINDLE_TRY(read_define_scene_and_frame_label_data(r))});
        case TagCode::DefineBinaryData: {
            uint16_t id = VINDLE_TRY(r.read_u16());
            (void)VINDLE_TRY(r.read_u32());  // reserved
            return make(tags::DefineBinaryData{id, r.read_to_end()});
        }
        case TagCode::DefineFontName: return make(tags::DefineFontName{VINDLE_TRY(read_define_font_name(r))});
        case TagCode::EnableTelemetry: {
            (void)VINDLE_TRY(r.read_u16());  // reserved
            // The hash is either absent or 32 bytes long; a shorter one makes the read fail.
            if (r.empty()) return make(tags::EnableTelemetry{});
            return make(tags::EnableTelemetry{VINDLE_TRY(r.read_slice(32))});
        }
    }
    // Every named code is handled above.
    return make(tags::Unknown{static_cast<uint16_t>(code), r.read_to_end()});
}

// The 16-bit header holds the tag number in its upper 10 bits and the body length in the lower 6.
// For example, 0x0243 is tag 9 with a 3-byte body.
Result<Tag> read_tag_at(Reader& r, unsigned depth) {
    // This check is what allows the unchecked dereference of read_u16 below. No tag number is
    // known yet, so the error is a plain end of input without one.
    if (r.remaining() < 2) return std::unexpected(Error(io_eof()));
    uint16_t header = *r.read_u16();
    uint16_t number = header >> 6;
    uint32_t length = header & 0x3F;
    // 0x3F is an escape and not a length: the real length follows as 32 bits. The short form thus
    // reaches 62 bytes at most.
    if (length == 0x3F) {
        auto long_length = r.read_u32();
        if (!long_length) return std::unexpected(Error(io_eof()));
        length = *long_length;
    }
    // Taking the whole body at once moves `r` to the next tag before any decoding starts. An
    // unknown, partly read or malformed body therefore cannot shift the position of the tags after
    // it.
    auto body_bytes = r.read_slice(length);
    if (!body_bytes) return std::unexpected(Error::swf_parse(number, io_eof()));
    // Decoding through a separate reader keeps a body from reading into the next tag.
    Reader body = r.sub_reader(*body_bytes);

    auto code = tag_code_from_u16(number);
    // An unknown number is not an error: its raw body is kept, so the caller can carry on with the
    // next tag.
    if (!code) return make(tags::Unknown{number, *body_bytes});
    auto tag = read_body(*code, body, depth);
    // Attaches the tag number to the error. Inside a sprite this happens at each level, so the
    // child's error is wrapped again with the sprite's number.
    if (!tag) return std::unexpected(Error::swf_parse(number, std::move(tag).error()));
    // Leftover bytes are logged and the tag is still returned.
    if (!body.empty()) read_log().warn("Data remaining in buffer when parsing {}", tag_code_name(*code));
    return tag;
}

}  // namespace

// Payload's own constructor starts no member, so every Tag constructor has to build the one that
// kind_ names.
Tag::Tag() : kind_(TagKind::End) { std::construct_at(&u_.End_); }

// Defines one constructor per kind, each setting kind_ and building the matching member. The
// payload arrives by value and is moved in, so passing a temporary copies no vector.
#define VINDLE_SWF_TAG_CONSTRUCTOR(name)                    \
    Tag::Tag(tags::name payload) : kind_(TagKind::name) {   \
        std::construct_at(&u_.name##_, std::move(payload)); \
    }
VINDLE_SWF_TAG_KINDS(VINDLE_SWF_TAG_CONSTRUCTOR)
#undef VINDLE_SWF_TAG_CONSTRUCTOR

Tag::Tag(const Tag& other) : kind_(other.kind_) { construct_from(other); }
// `other` keeps its kind and a moved-from payload, so its destructor still destroys the right
// member.
Tag::Tag(Tag&& other) noexcept : kind_(other.kind_) { construct_from(std::move(other)); }

// Copies into a temporary first: if that throws, this tag is unchanged, and the move that follows
// is noexcept.
Tag& Tag::operator=(const Tag& other) {
    if (this != &other) {
        Tag copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Tag& Tag::operator=(Tag&& other) noexcept {
    // Without this check, self-assignment would destroy the payload it is about to move from.
    if (this != &other) {
        // The order matters: destroy reads the old kind_, and construct_from switches on the new
        // one without setting it.
        destroy();
        kind_ = other.kind_;
        construct_from(std::move(other));
    }
    return *this;
}

Tag::~Tag() { destroy(); }

// Ends the lifetime of the live member but leaves kind_ as it was. A new member must be built
// before the tag is used or destroyed again, so this is called just from the destructor and from
// move assignment.
void Tag::destroy() {
    switch (kind_) {
#define VINDLE_SWF_TAG_DESTROY(name) \
    case TagKind::name: std::destroy_at(&u_.name##_); break;
        VINDLE_SWF_TAG_KINDS(VINDLE_SWF_TAG_DESTROY)
#undef VINDLE_SWF_TAG_DESTROY
    }
}

// Expects kind_ to equal other.kind_ already and u_ to hold no live member. A sprite's child tags
// are copied recursively, while byte views are copied as views and still refer to the same movie
// data.
void Tag::construct_from(const Tag& other) {
    switch (kind_) {
#define VINDLE_SWF_TAG_COPY(name) \
    case TagKind::name: std::construct_at(&u_.name##_, other.u_.name##_); break;
        VINDLE_SWF_TAG_KINDS(VINDLE_SWF_TAG_COPY)
#undef VINDLE_SWF_TAG_COPY
    }
}

// Has the same preconditions as the copying overload. Both callers are noexcept, so an exception
// from a payload's move would end the program.
void Tag::construct_from(Tag&& other) {
    switch (kind_) {
#define VINDLE_SWF_TAG_MOVE(name) \
    case TagKind::name: std::construct_at(&u_.name##_, std::move(other.u_.name##_)); break;
        VINDLE_SWF_TAG_KINDS(VINDLE_SWF_TAG_MOVE)
#undef VINDLE_SWF_TAG_MOVE
    }
}

std::string_view Tag::variant_name() const { return KIND_NAMES[static_cast<size_t>(kind_)]; }

// Starts outside any sprite, at depth 0. A top-level End is returned like other tags, so the
// caller has to recognise it as the end of the stream.
Result<Tag> read_tag(Reader& r) { return read_tag_at(r, 0); }

}  // namespace vindle::swf
