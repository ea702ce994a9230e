#pragma once
// The Pixel Bender types that the render model carries between the script side
// and renderers: typed parameter values, shader arguments, the compiled-shader
// handle and the target and output of a shader run. The parsed shader
// (`PixelBenderShader`) is defined with the shader model in render/pixel_bender/;
// here it is only passed along.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "render/handles.hpp"

namespace vindle::pixel_bender {
struct PixelBenderShader;  // the parsed shader; defined with the shader model
}

namespace vindle::render {

using pixel_bender::PixelBenderShader;
using PixelBenderShaderPtr = std::shared_ptr<const PixelBenderShader>;

enum class PixelBenderTypeOpcode : uint8_t {
    TFloat = 1,
    TFloat2 = 2,
    TFloat3 = 3,
    TFloat4 = 4,
    TFloat2x2 = 5,
    TFloat3x3 = 6,
    TFloat4x4 = 7,
    TInt = 8,
    TInt2 = 9,
    TInt3 = 10,
    TInt4 = 11,
    TString = 12,
    TBool = 13,
    TBool2 = 14,
    TBool3 = 15,
    TBool4 = 16,
};

// A typed parameter value: float kinds keep `floats` (1 to 16 values), integer and
// boolean kinds keep `ints` (1 to 4 signed 16-bit values), TString keeps `text`.
struct PixelBenderType {
    PixelBenderTypeOpcode type = PixelBenderTypeOpcode::TFloat;
    std::vector<float> floats;
    std::vector<int16_t> ints;
    std::string text;

    // Same type and equal values (floats compared as numbers: NaN unequal).
    friend bool operator==(const PixelBenderType&, const PixelBenderType&) = default;
};

// Float samples of an image input, pixels listed row by row, top row first:
// 1 (R), 2 (Rg), 3 (Rgb) or 4 (Rgba) floats per pixel in `values`.
enum class FloatPixelKind : uint8_t { R = 0, Rg = 1, Rgb = 2, Rgba = 3 };

struct FloatPixelData {
    FloatPixelKind kind = FloatPixelKind::Rgba;
    std::vector<float> values;

    uint32_t floats_per_pixel() const { return static_cast<uint32_t>(kind) + 1; }
    size_t pixel_count() const { return values.size() / floats_per_pixel(); }
};

// Float samples that become a texture for one run. Such a texture never equals
// another, itself included: two shader filters holding float inputs are never
// the same filter.
struct ImageInputFloats {
    uint32_t width = 0;
    uint32_t height = 0;
    FloatPixelData data;
    friend bool operator==(const ImageInputFloats&, const ImageInputFloats&) { return false; }
};

// A reference to a renderer's raw texture (not owned; the renderer keeps it alive
// for the run).
struct TextureRef {
    const RawTexture* texture = nullptr;
    friend bool operator==(const TextureRef& x, const TextureRef& y) {
        if (!x.texture || !y.texture) return x.texture == y.texture;
        return x.texture->equals(*y.texture);
    }
};

// Bitmaps are equal when they are the same bitmap object, texture references when
// the first texture says the other is the very same texture, float samples never.
using ImageInputTexture = std::variant<BitmapHandle, TextureRef, ImageInputFloats>;

struct PixelBenderValueInput {
    uint8_t index = 0;
    PixelBenderType value;
    friend bool operator==(const PixelBenderValueInput&, const PixelBenderValueInput&) = default;
};

struct PixelBenderImageInput {
    uint8_t index = 0;
    uint8_t channels = 0;
    std::string name;
    std::optional<ImageInputTexture> texture;
    friend bool operator==(const PixelBenderImageInput&, const PixelBenderImageInput&) = default;
};

using PixelBenderShaderArgument = std::variant<PixelBenderValueInput, PixelBenderImageInput>;

// A renderer's compiled shader.
class PixelBenderShaderImpl {
public:
    virtual ~PixelBenderShaderImpl() = default;
    virtual std::string debug_text() const = 0;
    virtual const PixelBenderShader& parsed_shader() const = 0;
};

class PixelBenderShaderHandle : public detail::SharedHandle<PixelBenderShaderImpl> {
public:
    using SharedHandle::SharedHandle;
    template <typename T, typename... Args>
    static PixelBenderShaderHandle make(Args&&... args) {
        return PixelBenderShaderHandle(std::make_shared<T>(std::forward<Args>(args)...));
    }
    // "PixelBenderShaderHandle(" + the shader's debug text + ")".
    std::string debug_text() const { return "PixelBenderShaderHandle(" + impl().debug_text() + ")"; }
};

struct PixelBenderTargetBytes {
    uint32_t width = 0;
    uint32_t height = 0;
};
using PixelBenderTarget = std::variant<BitmapHandle, PixelBenderTargetBytes>;

using PixelBenderOutput = std::variant<std::unique_ptr<SyncHandle>, std::vector<uint8_t>>;

}  // namespace vindle::render
