#pragma once
// The tag reader: one `read_tag` call turns the next tag of a SWF body (or of a
// DefineSprite) into a `Tag`. Tag bodies, strings and byte payloads are views
// into the movie data; large records sit behind a `Box` so that `Tag` stays small.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "swf/assets.hpp"
#include "swf/button.hpp"
#include "swf/error.hpp"
#include "swf/morph_shape.hpp"
#include "swf/place_object.hpp"
#include "swf/read.hpp"
#include "swf/shape.hpp"
#include "swf/sound.hpp"
#include "swf/text.hpp"
#include "swf/types.hpp"

namespace vindle::swf {

class Tag;

// DefineSprite bodies nest tag streams; deeper nesting than this is a parse error.
inline constexpr unsigned MAX_SPRITE_DEPTH = 32;

struct FileAttributesFlags {
    VINDLE_SWF_FLAG_SET_COMMON(FileAttributesFlags, uint32_t);
    static constexpr uint32_t USE_NETWORK_SANDBOX = 0x01;
    static constexpr uint32_t IS_ACTION_SCRIPT_3 = 0x08;
    static constexpr uint32_t HAS_METADATA = 0x10;
    static constexpr uint32_t USE_GPU = 0x20;
    static constexpr uint32_t USE_DIRECT_BLIT = 0x40;
};

struct SymbolClassLink {
    uint16_t id = 0;
    SwfStr class_name;
};

using ByteView = std::span<const uint8_t>;

// The payload of each tag kind; the names are the tag variants.
namespace tags {
struct End {};
struct ShowFrame {};
struct DefineShape {
    Box<Shape> shape;
};  // codes 2, 22, 32, 83 (version in the shape)
struct PlaceObject {
    Box<swf::PlaceObject> place_object;
};  // codes 4, 26, 70, 94 (version in the record)
struct RemoveObject {
    uint16_t depth = 0;
    std::optional<uint16_t> character_id;  // present for code 5
};
struct DefineBits {
    uint16_t id = 0;
    ByteView jpeg_data;
};
struct DefineButton {
    Box<Button> button;
};
struct JpegTables {
    ByteView data;
};
struct SetBackgroundColor {
    Color color;
};
struct DefineFont {
    Box<FontV1> font;
};
struct DefineText {
    Box<Text> text;
};
struct DoAction {
    ByteView action_data;
};
struct DefineFontInfo {
    Box<FontInfo> font_info;
};  // codes 13, 62 (version in the record)
struct DefineSound {
    Sound sound;
};
struct StartSound {
    swf::StartSound start_sound;
};
struct DefineButtonSound {
    Box<ButtonSounds> button_sounds;
};
struct SoundStreamHead {
    swf::SoundStreamHead head;
};
struct SoundStreamBlock {
    ByteView data;
};
struct DefineBitsLossless {
    swf::DefineBitsLossless bitmap;
};  // codes 20, 36
struct DefineBitsJpeg2 {
    uint16_t id = 0;
    ByteView jpeg_data;
};
struct DefineButtonCxform {
    ButtonColorTransform cxform;
};
struct Protect {
    std::optional<SwfStr> password;
};
struct DefineText2 {
    Box<Text> text;
};
struct DefineButton2 {
    Box<Button> button;
};
struct DefineBitsJpeg3 {  // codes 35, 90
    uint16_t id = 0;
    uint8_t version = 3;
    Fixed8 deblocking{};
    ByteView data;
    ByteView alpha_data;
};
struct DefineEditText {
    Box<EditText> edit_text;
};
struct DefineSprite {
    uint16_t id = 0;
    uint16_t num_frames = 0;
    std::vector<Tag> tags;  // without the closing End
};
struct NameCharacter {
    uint16_t id = 0;
    SwfStr name;
};
struct ProductInfo {
    swf::ProductInfo info;
};
struct FrameLabel {
    swf::FrameLabel label;
};
struct SoundStreamHead2 {
    swf::SoundStreamHead head;
};
struct DefineMorphShape {
    Box<swf::DefineMorphShape> morph_shape;
};  // codes 46, 84
struct DefineFont2 {
    Box<Font> font;
};  // codes 48, 75
struct ExportAssets {
    std::vector<ExportedAsset> assets;
};
struct ImportAssets {
    swf::ImportAssets imports;
};  // codes 57, 71
struct EnableDebugger {
    SwfStr password;
};  // codes 58, 64
struct DoInitAction {
    uint16_t id = 0;
    ByteView action_data;
};
struct DefineVideoStream {
    swf::DefineVideoStream stream;
};
struct VideoFrame {
    uint16_t stream_id = 0;
    uint16_t frame_num = 0;
    ByteView data;
};
struct DebugId {
    std::array<uint8_t, 16> id{};
};
struct ScriptLimits {
    uint16_t max_recursion_depth = 0;
    uint16_t timeout_in_seconds = 0;
};
struct SetTabIndex {
    uint16_t depth = 0;
    uint16_t tab_index = 0;
};
struct FileAttributes {
    FileAttributesFlags flags;
};
struct DoAbc {
    ByteView data;
};
struct DefineFontAlignZones {
    swf::DefineFontAlignZones zones;
};
struct CsmTextSettings {
    swf::CsmTextSettings settings;
};
struct SymbolClass {
    std::vector<SymbolClassLink> links;
};
struct Metadata {
    SwfStr metadata;
};
struct DefineScalingGrid {
    uint16_t id = 0;
    Rectangle<Twips> splitter_rect;
};
struct DoAbc2 {
    static constexpr uint32_t LAZY_INITIALIZE = 1;
    uint32_t flags = 0;
    SwfStr name;
    ByteView data;
};
struct DefineSceneAndFrameLabelData {
    swf::DefineSceneAndFrameLabelData data;
};
struct DefineBinaryData {
    uint16_t id = 0;
    ByteView data;
};
struct DefineFontName {
    swf::DefineFontName name;
};
struct StartSound2 {
    swf::StartSound2 start_sound;
};
struct DefineFont4 {
    FontV4 font;
};
struct EnableTelemetry {
    ByteView password_hash;
};  // empty or 32 bytes
struct Unknown {
    uint16_t tag_code = 0;
    ByteView data;
};
}  // namespace tags

// Every tag kind once, in this order (the order of `TagKind`).
#define VINDLE_SWF_TAG_KINDS(X)     \
    X(End)                          \
    X(ShowFrame)                    \
    X(DefineShape)                  \
    X(PlaceObject)                  \
    X(RemoveObject)                 \
    X(DefineBits)                   \
    X(DefineButton)                 \
    X(JpegTables)                   \
    X(SetBackgroundColor)           \
    X(DefineFont)                   \
    X(DefineText)                   \
    X(DoAction)                     \
    X(DefineFontInfo)               \
    X(DefineSound)                  \
    X(StartSound)                   \
    X(DefineButtonSound)            \
    X(SoundStreamHead)              \
    X(SoundStreamBlock)             \
    X(DefineBitsLossless)           \
    X(DefineBitsJpeg2)              \
    X(DefineButtonCxform)           \
    X(Protect)                      \
    X(DefineText2)                  \
    X(DefineButton2)                \
    X(DefineBitsJpeg3)              \
    X(DefineEditText)               \
    X(DefineSprite)                 \
    X(NameCharacter)                \
    X(ProductInfo)                  \
    X(FrameLabel)                   \
    X(SoundStreamHead2)             \
    X(DefineMorphShape)             \
    X(DefineFont2)                  \
    X(ExportAssets)                 \
    X(ImportAssets)                 \
    X(EnableDebugger)               \
    X(DoInitAction)                 \
    X(DefineVideoStream)            \
    X(VideoFrame)                   \
    X(DebugId)                      \
    X(ScriptLimits)                 \
    X(SetTabIndex)                  \
    X(FileAttributes)               \
    X(DoAbc)                        \
    X(DefineFontAlignZones)         \
    X(CsmTextSettings)              \
    X(SymbolClass)                  \
    X(Metadata)                     \
    X(DefineScalingGrid)            \
    X(DoAbc2)                       \
    X(DefineSceneAndFrameLabelData) \
    X(DefineBinaryData)             \
    X(DefineFontName)               \
    X(StartSound2)                  \
    X(DefineFont4)                  \
    X(EnableTelemetry)              \
    X(Unknown)

enum class TagKind : uint8_t {
#define VINDLE_SWF_TAG_ENUMERATOR(name) name,
    VINDLE_SWF_TAG_KINDS(VINDLE_SWF_TAG_ENUMERATOR)
#undef VINDLE_SWF_TAG_ENUMERATOR
};

template <typename T>
struct TagPayload;  // the kind of a payload type and where it sits in a Tag (below)

// One tag: its kind and the payload of that kind, a tagged record. Building,
// copying and destroying one are out of line (tag.cpp), so that code using
// tags does not compile those for every kind.
class Tag {
public:
    Tag();                                                         // End
#define VINDLE_SWF_TAG_CONSTRUCTOR(name) Tag(tags::name payload);  // NOLINT: implicit on purpose
    VINDLE_SWF_TAG_KINDS(VINDLE_SWF_TAG_CONSTRUCTOR)
#undef VINDLE_SWF_TAG_CONSTRUCTOR
    Tag(const Tag& other);
    Tag(Tag&& other) noexcept;
    Tag& operator=(const Tag& other);
    Tag& operator=(Tag&& other) noexcept;
    ~Tag();

    TagKind kind() const { return kind_; }
    template <typename T>
    bool is() const {
        return kind_ == TagPayload<T>::KIND;
    }
    template <typename T>
    const T* get_if() const {
        return is<T>() ? &(u_.*TagPayload<T>::MEMBER) : nullptr;
    }
    template <typename T>
    T* get_if() {
        return is<T>() ? &(u_.*TagPayload<T>::MEMBER) : nullptr;
    }
    // The kind's name ("DefineShape", "Unknown").
    std::string_view variant_name() const;

    union Payload {
        Payload() {}
        ~Payload() {}
#define VINDLE_SWF_TAG_MEMBER(name) tags::name name##_;
        VINDLE_SWF_TAG_KINDS(VINDLE_SWF_TAG_MEMBER)
#undef VINDLE_SWF_TAG_MEMBER
    };

private:
    void destroy();
    void construct_from(const Tag& other);
    void construct_from(Tag&& other);

    TagKind kind_;
    Payload u_;
};

#define VINDLE_SWF_TAG_SLOT(name)                                                   \
    template <>                                                                     \
    struct TagPayload<tags::name> {                                                 \
        static constexpr TagKind KIND = TagKind::name;                              \
        static constexpr tags::name Tag::Payload::*MEMBER = &Tag::Payload::name##_; \
    };
VINDLE_SWF_TAG_KINDS(VINDLE_SWF_TAG_SLOT)
#undef VINDLE_SWF_TAG_SLOT

// Reads one tag and moves the reader past it (see the header rules in tag.cpp).
Result<Tag> read_tag(Reader& r);

}  // namespace vindle::swf
