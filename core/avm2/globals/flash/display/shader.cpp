// The natives of Pixel Bender kernels: ShaderData reading its byte code,
// ShaderJob running a kernel, DisplayObject.blendShader, and the conversions
// between kernel values and script values they share with the ShaderFilter
// conversion.

#include "core/avm2/globals/flash/display/shader.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "base/log.hpp"
#include "base/numeric.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/byte_array_error.hpp"
#include "core/avm2/globals/flash/display/display_natives.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/vindle_internal.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/bitmap_data_object.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/shader_data_object.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/display_object.hpp"
#include "core/script/filter_packing.hpp"
#include "render/backend.hpp"
#include "render/pixel_bender/parser.hpp"

namespace vindle::avm2::globals::flash::display {

namespace {

namespace pb = vindle::pixel_bender;
namespace ld = layout::flash::display;
using render::PixelBenderType;
using render::PixelBenderTypeOpcode;

constexpr std::string_view LOG_TARGET = "vindle_core::avm2";

// Null when there is no context, and possibly with one as well; callers have to cope with a
// missing renderer.
render::RenderBackend* renderer_of(Activation& activation) {
    return activation.context != nullptr ? activation.context->renderer : nullptr;
}

common::AvmString text(Activation& activation, std::string_view s) {
    return common::AvmString::new_utf8(activation.gc(), s);
}

Multiname public_name(Activation& activation, std::string_view name) {
    return Multiname::new_qname(activation.avm2().namespaces.public_all(), text(activation, name));
}

// An empty object gives false, so callers can pass on what they got from a property that held no
// object and need a single test.
bool is_of(Object o, ClassObject cls) { return o && o.is_of_type(*cls->inner_class_definition()); }

// The common failure for malformed kernels, mismatched inputs and values of the wrong kind:
// ArgumentError 2004.
Error invalid_parameter(Activation& activation) { return make_error_2004(activation, 1); }

// The name `ShaderParameter.type` gives a type code.
std::string_view type_name(PixelBenderTypeOpcode t) {
    // The order follows the numeric type codes, which start at 1: code 1 is "float" and code 13 is
    // "bool". An added name needs the bound below raised as well, or its code falls back to
    // "float".
    static constexpr std::string_view names[] = {
        "float", "float2", "float3", "float4", "matrix2x2", "matrix3x3", "matrix4x4", "int",
        "int2",  "int3",   "int4",   "string", "bool",      "bool2",     "bool3",     "bool4"};
    const auto i = static_cast<size_t>(t);
    return i >= 1 && i <= 16 ? names[i - 1] : std::string_view("float");
}

// A kernel float as a script number: integral values become ints (wrapping).
Value float_value(float f) {
    const double d = f;
    // Infinities and NaN have no integer form and stay Numbers, as does 0.5. A value of 2.0
    // becomes the int 2, while 3000000000 wraps to -1294967296.
    if (!std::isfinite(d) || std::trunc(d) != d) return Value::number(d);
    return Value::integer(wrapping_i32(d));
}

// Fills just the list that matches the type, with as many zeros as the type has components. A
// string has no components and keeps its empty text.
PixelBenderType zero_value(PixelBenderTypeOpcode type) {
    PixelBenderType v;
    v.type = type;
    if (type == PixelBenderTypeOpcode::TString) return v;
    const size_t n = pb::type_value_count(type);
    if (pb::is_float_type(type)) {
        v.floats.assign(n, 0.0f);
    } else {
        v.ints.assign(n, 0);
    }
    return v;
}

// The limits are tested before the cast because converting a double outside the target range is
// undefined in C++. So 40000 gives 32767, -1.9 gives -1 and NaN gives 0.
int16_t saturating_i16(double d) {
    if (std::isnan(d)) return 0;
    if (d <= -32768.0) return -32768;
    if (d >= 32767.0) return 32767;
    return static_cast<int16_t>(std::trunc(d));
}

// The kernel's parameter of `name`, and whether it is one.
Result<Value> data_property(Activation& activation, Object data, std::string_view name) {
    // A name that is not present reads as undefined, which the callers treat like any other value
    // that is not an object.
    return data.get_dynamic_property(text(activation, name)).value_or(Value::undefined());
}

// Floats read from a ShaderInput's ByteArray or Vector for an input of `channels`.
Result<std::optional<render::ImageInputTexture>> float_input(Activation& activation, Object input,
                                                             const pb::PixelBenderTextureParam& param,
                                                             uint32_t width, uint32_t height) {
    // Multiplied in 64 bits, since the product of two 32-bit sizes can exceed 32 bits.
    const uint64_t pixels = uint64_t{width} * height;
    const uint32_t c = param.channels;
    // Guards what follows: the channel count is a divisor in the length checks, and one less than
    // it selects the pixel kind.
    if (c < 1 || c > 4) return fail(invalid_parameter(activation));
    render::ImageInputFloats floats{width, height, {static_cast<render::FloatPixelKind>(c - 1), {}}};
    if (auto* bytes = input.as<ByteArrayObjectData>()) {
        std::vector<float> values;
        {
            // The inner scope ends the borrow of the byte array before the values are handed on.
            auto storage = bytes->storage();
            if (storage->endian() != common::Endian::Little) return fail(invalid_parameter(activation));
            // Dividing the length avoids a multiplication that could overflow. A 10 by 10 input
            // with 3 channels takes 12 bytes a pixel, so 1200 bytes pass, while 1199 hold only 99
            // whole pixels and give error 2165.
            if (storage->len() / (4 * c) < pixels) return fail(make_error_2165(activation, param.name));
            const auto data = storage->bytes();
            values.resize(pixels * c);
            for (size_t i = 0; i < values.size(); ++i) {
                uint32_t bits = 0;
                // Puts each float together from its lowest byte up, so the result does not depend
                // on the byte order or alignment rules of the host.
                for (size_t k = 0; k < 4; ++k) bits |= uint32_t{data[4 * i + k]} << (8 * k);
                values[i] = std::bit_cast<float>(bits);
            }
        }
        floats.data.values = std::move(values);
        return std::optional<render::ImageInputTexture>(std::move(floats));
    }
    if (auto* vector = input.as<VectorObjectData>()) {
        std::vector<float> values;
        {
            auto storage = vector->storage();
            // Counts whole pixels as the byte array case does, but in elements: 100 pixels of 4
            // channels need 400. Elements beyond that are neither read nor checked.
            if (storage->length() / c < pixels) return fail(make_error_2165(activation, param.name));
            values.reserve(pixels * c);
            const auto elements = storage->elements();
            for (size_t i = 0; i < pixels * c; ++i) {
                // A Vector can hold things other than numbers, and no conversion is tried for
                // them: the first one within the needed range gives error 2004.
                if (!elements[i].is_number()) return fail(invalid_parameter(activation));
                values.push_back(filter_packing::to_f32(elements[i].as_f64()));
            }
        }
        floats.data.values = std::move(values);
        return std::optional<render::ImageInputTexture>(std::move(floats));
    }
    return fail(invalid_parameter(activation));
}

Result<render::PixelBenderShaderArgument> image_argument(Activation& activation, Object data,
                                                         const pb::PixelBenderTextureParam& param) {
    // The ShaderInput is looked up under the kernel's parameter name, where _set_byte_code stored
    // it. Script may have put something else there since, hence the class test.
    const Value property = VINDLE_TRY(data_property(activation, data, param.name));
    const Object input = property.is_object() ? property.as_object() : Object();
    if (!is_of(input, activation.avm2().classes().shader_input)) return fail(invalid_parameter(activation));
    namespace si = ld::shader_input;
    const int32_t channels = VINDLE_TRY(input.get_slot(si::_channels.index()).coerce_to_i32(activation));
    // The slot was filled from the kernel, but it is compared again because the pixel layout built
    // below relies on the two counts agreeing.
    if (channels != param.channels) return fail(invalid_parameter(activation));
    const uint32_t width = VINDLE_TRY(input.get_slot(si::_width.index()).coerce_to_u32(activation));
    const uint32_t height = VINDLE_TRY(input.get_slot(si::_height.index()).coerce_to_u32(activation));
    const Value source = input.get_slot(si::_input.index());
    // The texture starts out absent and stays so when the input slot holds no object or the bitmap
    // yields no handle. The argument is still passed, so the kernel's parameter is not left out of
    // the list.
    render::PixelBenderImageInput out{param.index, param.channels, param.name, std::nullopt};
    if (source.is_object()) {
        const Object o = source.as_object();
        // A bitmap is passed by its handle, so the width and height slots matter just for
        // ByteArray and Vector inputs.
        if (auto* bd = o.as<BitmapDataObjectData>()) {
            if (auto handle = bd->bitmap_data().bitmap_handle(renderer_of(activation)))
                out.texture = render::ImageInputTexture(*handle);
        } else {
            out.texture = VINDLE_TRY(float_input(activation, o, param, width, height));
        }
    }
    return render::PixelBenderShaderArgument(std::move(out));
}

Result<render::PixelBenderShaderArgument> value_argument(Activation& activation, Object data, size_t index,
                                                         const pb::PixelBenderNormalParam& param) {
    // The index is the position among all kernel parameters, counting textures and outputs, and
    // not the index that script sees on a ShaderParameter.
    render::PixelBenderValueInput out{static_cast<uint8_t>(index), {}};
    // Script gets no parameter object for this name, because _set_byte_code skips it. A pair of
    // NaNs is passed without looking for a property.
    if (param.name == "_OutCoord") {
        out.value.type = PixelBenderTypeOpcode::TFloat2;
        out.value.floats = {std::nanf(""), std::nanf("")};
        return render::PixelBenderShaderArgument(std::move(out));
    }
    const Value property = VINDLE_TRY(data_property(activation, data, param.name));
    const Object o = property.is_object() ? property.as_object() : Object();
    // Reached with an empty object if script removed or replaced the parameter. The kernel still
    // gets a value then: its default, or zeros.
    if (is_of(o, activation.avm2().classes().shader_parameter)) {
        out.value = VINDLE_TRY(shader::from_avm2_value(activation, param.param_type,
                                                       o.get_slot(ld::shader_parameter::_value.index())));
        return render::PixelBenderShaderArgument(std::move(out));
    }
    out.value = zero_value(param.param_type);
    for (const auto& m : param.metadata) {
        if (m.key != "defaultValue") continue;
        // The metadata value replaces the zeros as a whole, type included, and the first entry
        // with this key wins.
        out.value = m.value;
        break;
    }
    return render::PixelBenderShaderArgument(std::move(out));
}

// The last output parameter of the kernel, if any.
const pb::PixelBenderNormalParam* output_param(const pb::PixelBenderShader& s) {
    // Walks backwards so that the last declared output is found first. The pointer refers into the
    // kernel and is valid no longer than the kernel is.
    for (auto it = s.params.rbegin(); it != s.params.rend(); ++it) {
        const auto* n = std::get_if<pb::PixelBenderNormalParam>(&*it);
        if (n && n->qualifier == pb::PixelBenderParamQualifier::Output) return n;
    }
    return nullptr;
}

// The kernel handle of a Shader object, or ArgumentError 2004.
Result<render::PixelBenderShaderHandle> shader_handle(Activation& activation, Object shader,
                                                      Object* data_out) {
    // Every road here comes through a slot or parameter typed Shader, so the
    // object is a Shader (or a subclass, whose slots start with Shader's).
    if (!shader) return fail(invalid_parameter(activation));
    // Follows the chain from Shader through its data slot to the ShaderData and its kernel. A
    // break at any link gives the same error, including a ShaderData that holds no kernel yet.
    const Value data_value = shader.get_slot(ld::shader::_data.index());
    const Object data = data_value.is_object() ? data_value.as_object() : Object();
    auto* shader_data = data ? data.as<ShaderDataObjectData>() : nullptr;
    if (shader_data == nullptr) return fail(invalid_parameter(activation));
    auto handle = shader_data->shader();
    if (!handle) return fail(invalid_parameter(activation));
    // Written only on success, so a caller that got a handle also has a data object that is not
    // empty.
    if (data_out) *data_out = data;
    return *handle;
}

}  // namespace

namespace shader {

// Numeric values become arrays even when they have one component, so a float of 0.5 gives [0.5].
// The exception is a single int with plain_int set, as used for the metadata of the kernel itself;
// parameter metadata keeps the array form.
Value as_avm2_value(Activation& activation, const PixelBenderType& value, bool plain_int) {
    if (value.type == PixelBenderTypeOpcode::TString) return Value::string(text(activation, value.text));
    if (value.type == PixelBenderTypeOpcode::TInt && plain_int && !value.ints.empty())
        return Value::integer(value.ints[0]);
    std::vector<Value> items;
    items.reserve(value.floats.size() + value.ints.size());
    for (float f : value.floats) items.push_back(float_value(f));
    for (int16_t i : value.ints) items.push_back(Value::integer(i));
    return Value::object(array_from_storage(activation, ArrayStorage::from_args(items)));
}

// The counterpart of as_avm2_value, with the kernel's type deciding how many elements are read.
// Anything but an Array counts as an empty one, so a numeric type then gets zeros.
Result<PixelBenderType> from_avm2_value(Activation& activation, PixelBenderTypeOpcode type,
                                        const Value& value) {
    Object array = value.is_object() ? value.as_object() : Object();
    if (array && array.as<ArrayObjectData>() == nullptr) array = Object();
    const size_t length = array ? array.as<ArrayObjectData>()->storage()->length() : 0;
    size_t next = 0;
    // One element: 0 past the end or for a hole, a number as it is, else 2004.
    auto next_val = [&]() -> Result<double> {
        if (!array || next >= length) return 0.0;
        // A hole still uses up its position. For a type of four floats, the array [1, 2] gives 1,
        // 2, 0, 0.
        const std::optional<Value> v = array.as<ArrayObjectData>()->storage()->get(next++);
        if (!v) return 0.0;
        if (!v->is_number()) return fail(invalid_parameter(activation));
        return v->as_f64();
    };
    PixelBenderType out;
    out.type = type;
    if (type == PixelBenderTypeOpcode::TString) {
        if (!array || length == 0) return out;
        // Text comes from the first element alone; a hole there reads as the integer 0 and so
        // gives "0".
        const Value first = array.as<ArrayObjectData>()->storage()->get(0).value_or(Value::integer(0));
        if (auto s = first.coerce_to_string(activation)) out.text = s->to_utf8();
        return out;
    }
    const size_t n = pb::type_value_count(type);
    for (size_t i = 0; i < n; ++i) {
        const double d = VINDLE_TRY(next_val());
        if (pb::is_float_type(type)) {
            // Floats are narrowed to single precision, while the other numeric types are cut to
            // whole 16-bit values, so 70000 arrives as 32767.
            out.floats.push_back(filter_packing::to_f32(d));
        } else {
            out.ints.push_back(saturating_i16(d));
        }
    }
    return out;
}

// Follows the same chain as shader_handle but answers with a bool, for callers that want to test a
// Shader without raising an error.
bool holds_kernel(Object shader) {
    if (!shader) return false;
    const Value data = shader.get_slot(ld::shader::_data.index());
    auto* shader_data = data.is_object() ? data.as_object().as<ShaderDataObjectData>() : nullptr;
    return shader_data != nullptr && shader_data->shader().has_value();
}

Result<ShaderArgs> get_shader_args(Activation& activation, Object shader) {
    Object data;
    // The call inside the initializer also fills in data, which the loop then uses to find the
    // parameter objects.
    ShaderArgs out{VINDLE_TRY(shader_handle(activation, shader, &data)), {}};
    const pb::PixelBenderShader& kernel = out.shader->parsed_shader();
    // An output gets no argument but still takes up a position. In a kernel with the parameters
    // _OutCoord, src, dst and gain, where dst is the output, gain is passed with index 3.
    for (size_t index = 0; index < kernel.params.size(); ++index) {
        const auto& param = kernel.params[index];
        if (const auto* t = std::get_if<pb::PixelBenderTextureParam>(&param)) {
            out.arguments.push_back(VINDLE_TRY(image_argument(activation, data, *t)));
            continue;
        }
        const auto& n = std::get<pb::PixelBenderNormalParam>(param);
        if (n.qualifier == pb::PixelBenderParamQualifier::Output) continue;
        out.arguments.push_back(VINDLE_TRY(value_argument(activation, data, index, n)));
    }
    return out;
}

// Stores the kernel handle and not the Shader object, so giving that Shader different data later
// does not change the blend of this object.
Result<Value> set_blend_shader(Activation& activation, Value receiver, std::span<const Value> args) {
    DisplayObject o = display_of(receiver);
    if (!o) return Value::undefined();
    const Value value = arg(args, 0);
    if (value.is_nullish()) {
        // Clearing the shader leaves the blend mode as it was. The parent's cached bitmap is
        // invalidated here too, since it may show the old blend.
        o->base().blend_shader.reset();
        o->invalidate_parent_cached_bitmap();
        return Value::undefined();
    }
    // Resolved before anything is changed, so a Shader without a kernel throws and leaves the
    // display object as it was.
    render::PixelBenderShaderHandle handle =
        VINDLE_TRY(shader_handle(activation, value.as_object(), nullptr));
    o->base().blend_shader = std::move(handle);
    o->set_blend_mode(BlendMode::Shader);
    o->invalidate_parent_cached_bitmap();
    return Value::undefined();
}

}  // namespace shader

namespace shader_data {

// Creates the object as ShaderDataObjectData, which the casts in this source rely on to recognize
// a ShaderData and reach its kernel.
Result<Object> shader_data_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return Object(activation.gc().alloc<ShaderDataObjectData>(parts.cls, parts.proto, parts.vtable));
}

// Parses the byte code, then publishes metadata and parameters as properties of the ShaderData,
// and stores the kernel last. An error on the way therefore leaves any earlier kernel in place,
// although properties set up to then remain.
Result<Value> _set_byte_code(Activation& activation, Value receiver, std::span<const Value> args) {
    const Value bytes_value = arg(args, 0);
    if (bytes_value.is_nullish()) return fail(make_error_2007(activation, "bytecode"));
    auto* self = receiver.is_object() ? receiver.as_object().as<ShaderDataObjectData>() : nullptr;
    auto* bytes = bytes_value.is_object() ? bytes_value.as_object().as<ByteArrayObjectData>() : nullptr;
    if (self == nullptr || bytes == nullptr) return fail(invalid_parameter(activation));
    const Object data = receiver.as_object();

    // The borrow of the bytes ends with the parse: nothing later reads them.
    std::expected<pb::PixelBenderShader, pb::PixelBenderParsingError> parsed = [&] {
        auto storage = bytes->storage();
        return pb::parse_shader(storage->bytes());
    }();
    if (!parsed) {
        logger(LOG_TARGET)->warn("Failed to parse a Pixel Bender shader: {}", pb::to_string(parsed.error()));
        // A read error in the parser surfaces as EOFError 2030; the other parse errors become
        // ArgumentError 2004.
        if (parsed.error().kind == pb::PixelBenderParsingErrorKind::IoError)
            return fail(make_error_no_args_runtime(activation, 2030, eof_error));
        return fail(invalid_parameter(activation));
    }
    // A reference into the parse result, which is moved away further down; it must not be used
    // after that move.
    const pb::PixelBenderShader& kernel = *parsed;
    const auto name_key = text(activation, "name");
    for (const auto& m : kernel.metadata) {
        VINDLE_TRY_VOID(data.set_dynamic_property(
            text(activation, m.key), shader::as_avm2_value(activation, m.value, true), activation));
    }
    // Written after the metadata, so the kernel's own name wins over a metadata entry that has the
    // key "name".
    VINDLE_TRY_VOID(
        data.set_dynamic_property(name_key, Value::string(text(activation, kernel.name)), activation));

    const SystemClasses& classes = activation.avm2().classes();
    // Inputs and parameters are numbered separately, each from 0, for script to see. With
    // _OutCoord, src, dst and gain, src has index 0 among the inputs and gain index 0 among the
    // parameters, whatever their positions in the kernel.
    int32_t input_count = 0;
    int32_t param_count = 0;
    for (const auto& param : kernel.params) {
        if (const auto* t = std::get_if<pb::PixelBenderTextureParam>(&param)) {
            const Value made = VINDLE_TRY(classes.shader_input.construct_with_args(activation, {}));
            const Object input = made.as_object();
            namespace si = ld::shader_input;
            // image_argument compares this slot with the kernel again when the shader is run.
            VINDLE_TRY_VOID(input.set_slot(si::_channels.index(), Value::integer(t->channels), activation));
            VINDLE_TRY_VOID(input.set_slot(si::_index.index(), Value::integer(input_count), activation));
            VINDLE_TRY_VOID(
                input.set_dynamic_property(name_key, Value::string(text(activation, t->name)), activation));
            VINDLE_TRY_VOID(data.set_dynamic_property(text(activation, t->name), made, activation));
            ++input_count;
            continue;
        }
        const auto& n = std::get<pb::PixelBenderNormalParam>(param);
        // Script cannot set these two: value_argument supplies _OutCoord itself, and outputs
        // receive no argument. Skipping them also keeps them out of the numbering.
        if (n.name == "_OutCoord" || n.qualifier == pb::PixelBenderParamQualifier::Output) continue;
        const Value made = VINDLE_TRY(classes.shader_parameter.construct_with_args(activation, {}));
        const Object p = made.as_object();
        namespace sp = ld::shader_parameter;
        VINDLE_TRY_VOID(p.set_slot(sp::_index.index(), Value::integer(param_count), activation));
        VINDLE_TRY_VOID(p.set_slot(sp::_type.index(),
                                   Value::string(text(activation, type_name(n.param_type))), activation));
        // Metadata goes through a normal property write under its public name, so a key that the
        // class declares reaches that declared property.
        for (const auto& m : n.metadata) {
            const Value v = shader::as_avm2_value(activation, m.value, false);
            VINDLE_TRY_VOID(set_property(activation, made, public_name(activation, m.key), v));
            // The default is also placed in the value slot, so a parameter that script never
            // touches runs with its default.
            if (m.key == "defaultValue") VINDLE_TRY_VOID(p.set_slot(sp::_value.index(), v, activation));
        }
        VINDLE_TRY_VOID(
            p.set_dynamic_property(name_key, Value::string(text(activation, n.name)), activation));
        // Stored under the parameter's name, which is the key value_argument uses to find it
        // again.
        VINDLE_TRY_VOID(data.set_dynamic_property(text(activation, n.name), made, activation));
        ++param_count;
    }

    // The kernel becomes shared and constant here, so that the renderer can hold on to it past
    // this call.
    auto shared = std::make_shared<const pb::PixelBenderShader>(std::move(*parsed));
    std::optional<render::PixelBenderShaderHandle> handle;
    if (render::RenderBackend* renderer = renderer_of(activation)) {
        auto compiled = renderer->compile_pixelbender_shader(shared);
        if (compiled) {
            handle = std::move(*compiled);
        } else {
            logger(LOG_TARGET)
                ->warn("Couldn't compile a Pixel Bender shader, which does nothing: {}",
                       render::to_string(compiled.error()));
        }
    } else {
        logger(LOG_TARGET)->warn("Couldn't compile a Pixel Bender shader, which does nothing: no renderer");
    }
    // Without a renderer, or when compiling fails, the handle wraps the parsed form alone. The
    // call still succeeds, and get_shader_args and holds_kernel keep working, because they need no
    // more than the parsed kernel.
    if (!handle) handle = render::PixelBenderShaderHandle::make<pb::ParsedShader>(*shared);
    self->set_shader(std::move(*handle));
    return Value::undefined();
}

}  // namespace shader_data

namespace shader_job {

Result<Value> start(Activation& activation, Value receiver, std::span<const Value> args) {
    // A false argument is reported as a stub, and the job then runs to its end within this call
    // just as it does for true.
    if (!arg(args, 0).coerce_to_boolean())
        vindle_internal::encounter_stub(activation, Stub::avm2_method("flash.display.ShaderJob", "start",
                                                                      "with waitForCompletion=false"));
    if (!receiver.is_object()) return Value::undefined();
    const Object job = receiver.as_object();
    namespace sj = ld::shader_job;
    const Value shader = job.get_slot(sj::_shader.index());
    if (!shader.is_object()) return fail(invalid_parameter(activation));
    // Arguments are collected before the target is examined, so an error in the shader or its
    // inputs is raised ahead of one about the target.
    shader::ShaderArgs run = VINDLE_TRY(shader::get_shader_args(activation, shader.as_object()));

    const Value target_value = job.get_slot(sj::_target.index());
    if (!target_value.is_object()) return fail(invalid_parameter(activation));
    const Object target = target_value.as_object();
    const uint32_t width = VINDLE_TRY(job.get_slot(sj::_width.index()).coerce_to_u32(activation));
    const uint32_t height = VINDLE_TRY(job.get_slot(sj::_height.index()).coerce_to_u32(activation));
    render::RenderBackend* renderer = renderer_of(activation);

    auto* target_bitmap = target.as<BitmapDataObjectData>();
    // Plain bytes of the requested size are the default. A BitmapData target replaces this with
    // its own handle, and the job's width and height then play no part.
    render::PixelBenderTarget run_target = render::PixelBenderTargetBytes{width, height};
    if (target_bitmap != nullptr) {
        const vindle::bitmap::BitmapData bd = target_bitmap->bitmap_data();
        bd.sync(renderer);
        auto handle = bd.bitmap_handle(renderer);
        if (!handle) return Value::undefined();
        run_target = *handle;
    }

    const pb::PixelBenderNormalParam* out = output_param(run.shader->parsed_shader());
    // Checked before the kernel runs: an output of one or two channels, or none at all, ends in
    // ArgumentError 2162.
    if (out == nullptr || (out->reg.channels.size() != 3 && out->reg.channels.size() != 4)) {
        logger(LOG_TARGET)
            ->warn("Unsupported number of shader output channels: {}, expected 3 or 4",
                   out ? std::to_string(out->reg.channels.size()) : std::string("none"));
        return fail(make_error_no_args_runtime(activation, 2162, argument_error));
    }

    // Placed after the checks, so that a bad shader, target or output still throws without a
    // renderer. Only a valid job ends quietly.
    if (renderer == nullptr) return Value::undefined();
    auto output = renderer->run_pixelbender_shader(run.shader, run.arguments, run_target);
    if (!output) return Value::undefined();

    // The renderer answers either with a sync handle or with the bytes themselves. The handle
    // serves a bitmap target: the whole bitmap is marked as changed on the GPU, and the handle is
    // stored with it.
    if (auto* sync = std::get_if<std::unique_ptr<render::SyncHandle>>(&*output)) {
        if (target_bitmap == nullptr) return Value::undefined();
        const vindle::bitmap::BitmapData bd = target_bitmap->bitmap_data();
        bd.sync(renderer);
        auto w = bd.write();
        w->set_gpu_dirty(activation.gc(), std::move(*sync), w->whole());
        return Value::undefined();
    }
    const auto& bytes = std::get<std::vector<uint8_t>>(*output);
    if (auto* ba = target.as<ByteArrayObjectData>()) {
        auto storage = ba->storage_mut();
        // The array grows if it is too short but is not cut down: a result of 100 bytes written to
        // an array of 160 leaves the last 60 as they were.
        if (storage->len() < bytes.size()) {
            if (auto r = storage->set_length(bytes.size()); !r) return fail(to_avm(activation, r.error()));
        }
        if (auto r = storage->write_at(bytes, 0); !r) return fail(to_avm(activation, r.error()));
        return Value::undefined();
    }
    if (auto* vector = target.as<VectorObjectData>()) {
        // The vector keeps its own rules: a fixed one cannot change its length,
        // a typed one coerces each Number.
        if (vector->storage()->is_fixed())
            return fail(make_error_no_args_runtime(activation, 1126, range_error));
        // The elements are converted into a separate list first. If one cannot be coerced to the
        // Vector's type, the call fails before the old contents are touched.
        std::vector<Value> values;
        values.reserve(bytes.size() / 4);
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            float f;
            // Copied rather than read through a float pointer, since a byte buffer may not be
            // accessed as floats directly.
            std::memcpy(&f, bytes.data() + i, 4);
            const Value v = Value::number(f);
            values.push_back(VINDLE_TRY(vector_coerce_element(activation, *vector->storage(), v)));
        }
        // The mutable borrow starts once the coercions are done, because those read the same
        // storage.
        auto storage = vector->storage_mut(activation.gc());
        VINDLE_TRY_VOID([&]() -> Result<void> {
            // Emptying the Vector first makes the result replace the old contents, so 16 bytes
            // leave exactly 4 elements whatever the length was before.
            if (!storage->resize(0)) return fail(make_error_1000(activation));
            for (const Value& v : values)
                if (!storage->push(v)) return fail(make_error_1000(activation));
            return {};
        }());
        return Value::undefined();
    }
    // Reached when the target is neither a ByteArray nor a Vector that could take the bytes; by
    // then the kernel has already run.
    return fail(invalid_parameter(activation));
}

}  // namespace shader_job

}  // namespace vindle::avm2::globals::flash::display
