/*
 * Turns a parsed Pixel Bender kernel into one SPIR-V fragment shader module and reports how large
 * its two parameter buffers must be. A translator is made for each build: it declares the
 * resources, opens main, copies the parameters into registers, emits the operations in order and
 * finally writes the output register to the colour target. Registers are function-local
 * four-component variables, so values written in different branches need no phi instructions.
 * Operations pass through one load routine and one store routine, which handle channel masks,
 * matrices and type conversion. Failures travel back as error strings, and the finished module is
 * validated before it is returned.
 */
#include "render/pixelbender/builder.hpp"

#include <array>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "render/spirv/builder.hpp"

namespace vindle::pixelbender {

using pixel_bender::Opcode;
using pixel_bender::Operation;
using pixel_bender::OperationKind;
using pixel_bender::PixelBenderNormalParam;
using pixel_bender::PixelBenderParamQualifier;
using pixel_bender::PixelBenderReg;
using pixel_bender::PixelBenderRegChannel;
using pixel_bender::PixelBenderRegKind;
using pixel_bender::PixelBenderShader;
using pixel_bender::PixelBenderTextureParam;
using pixel_bender::PixelBenderTypeOpcode;
namespace spirv = vindle::render::spirv;
using spirv::Id;
using Op = spv::Op;

// Decides which uniform buffer a parameter is read from. TString goes to neither, and a type not
// listed here lands in the integer buffer, so a new float type needs its own case.
ParamKind param_kind(PixelBenderTypeOpcode type) {
    switch (type) {
        case PixelBenderTypeOpcode::TFloat:
        case PixelBenderTypeOpcode::TFloat2:
        case PixelBenderTypeOpcode::TFloat3:
        case PixelBenderTypeOpcode::TFloat4: return ParamKind::FloatVector;
        case PixelBenderTypeOpcode::TFloat2x2:
        case PixelBenderTypeOpcode::TFloat3x3:
        case PixelBenderTypeOpcode::TFloat4x4: return ParamKind::FloatMatrix;
        case PixelBenderTypeOpcode::TString: return ParamKind::None;
        default: return ParamKind::IntVector;
    }
}

// Number of four-component uniform slots a parameter takes up. A 2x2 matrix has four floats and
// shares one slot, while larger matrices use a slot per column: TFloat3x3 takes 3, TFloat4x4 takes
// 4. Scalars and short vectors still take a whole slot each.
uint32_t slot_count(PixelBenderTypeOpcode type) {
    switch (type) {
        case PixelBenderTypeOpcode::TFloat3x3: return 3;
        case PixelBenderTypeOpcode::TFloat4x4: return 4;
        case PixelBenderTypeOpcode::TString: return 0;
        default: return 1;
    }
}

namespace {

// Component type of a value. Registers hold F32 or I32 only; Bool exists between instructions and
// becomes 1 or 0 when it is stored.
enum class PbScalar : uint8_t { F32, I32, Bool };

// A value in the module: a scalar or vector of `count` components, or a
// `matrix` x `matrix` float matrix.
struct PbValue {
    // SPIR-V result id of the value itself, not of a pointer to it.
    Id id = 0;
    PbScalar scalar = PbScalar::F32;
    // For a matrix this is the column height and equals `matrix`.
    uint32_t count = 4;
    // Zero marks a scalar or vector. Code that tests this field for truth relies on that.
    uint32_t matrix = 0;
};

// An open If. The construct is handed back to the module builder at Else and EndIf, so entries
// must be closed innermost first.
struct PbBlock {
    spirv::ModuleBuilder::If construct;
    // Cleared by Else, which is how a second Else for the same If is recognised.
    bool in_if_branch = true;
};

// Meaningful for matrix channels only: anything other than M2x2 and M3x3 yields 4, so test
// is_matrix() first.
constexpr uint32_t matrix_size(PixelBenderRegChannel c) {
    return c == PixelBenderRegChannel::M2x2 ? 2 : c == PixelBenderRegChannel::M3x3 ? 3 : 4;
}
// Depends on the numeric order of the enum: 0 to 3 are the single components, which are also used
// directly as shuffle indices, and matrices start at 4.
constexpr bool is_matrix(PixelBenderRegChannel c) { return static_cast<uint8_t>(c) >= 4; }

// Holds the module under construction and all ids that operations share. It is good for one run():
// the slot counts, register maps and module contents accumulate and are not reset.
class PbTranslator {
public:
    explicit PbTranslator(const PixelBenderShader& shader) : shader_(shader) {}

    std::expected<ShaderBuilderOutput, std::string> run();

private:
    using Fail = std::unexpected<std::string>;

    // ---- types
    Id f32() { return b_.type_f32(); }
    Id i32() { return b_.type_i32(); }
    // A SPIR-V vector has at least two components, so a count of 1 gives the bare scalar type.
    // Callers can therefore use the same call for scalars and vectors.
    Id vec(PbScalar s, uint32_t n) {
        Id c = s == PbScalar::F32 ? f32() : s == PbScalar::I32 ? i32() : b_.type_bool();
        return n == 1 ? c : b_.type_vector(c, n);
    }
    // Square and column-major: n columns, each a float vector of n components.
    Id mat(uint32_t n) { return b_.type_matrix(b_.type_vector(f32(), n), n); }
    Id type_of(const PbValue& v) { return v.matrix ? mat(v.matrix) : vec(v.scalar, v.count); }
    // Expects a constant of the same scalar type as `s`. With n of 1 the constant is returned as
    // it is, matching vec().
    Id splat(PbScalar s, uint32_t n, Id scalar_const) {
        return n == 1 ? scalar_const : b_.const_splat(vec(s, n), scalar_const);
    }
    // For F32 and I32 only; any kind other than F32 picks the integer constant.
    Id zero_of(PbScalar s, uint32_t n) {
        return splat(s, n, s == PbScalar::F32 ? b_.const_f32(0.0f) : b_.const_i32(0));
    }
    Id one_of(PbScalar s, uint32_t n) {
        return splat(s, n, s == PbScalar::F32 ? b_.const_f32(1.0f) : b_.const_i32(1));
    }

    // ---- registers
    Id register_pointer(uint32_t index, PixelBenderRegKind kind) {
        // Float and int registers are separate files: float register 0 and int register 0 are two
        // variables. Each is created at its first mention, whether that is a read or a write, and
        // the same pointer is returned from then on.
        auto& vars = kind == PixelBenderRegKind::Float ? float_regs_ : int_regs_;
        auto it = vars.find(index);
        if (it != vars.end()) return it->second;
        const PbScalar s = kind == PixelBenderRegKind::Float ? PbScalar::F32 : PbScalar::I32;
        Id var = b_.local_variable(vec(s, 4));
        b_.name(var,
                fmt::format("local_{}_reg_{}", kind == PixelBenderRegKind::Float ? "float" : "int", index));
        vars.emplace(index, var);
        return var;
    }
    static PbScalar scalar_of(PixelBenderRegKind k) {
        return k == PixelBenderRegKind::Float ? PbScalar::F32 : PbScalar::I32;
    }

    std::expected<PbValue, std::string> load_src(const PixelBenderReg& reg, bool widen);
    std::expected<void, std::string> store(PbValue value, const PixelBenderReg& reg);
    PbValue convert(const PbValue& v, PbScalar to);
    PbValue bool_to(const PbValue& v, PbScalar to);
    PbValue spread(const PbValue& scalar);

    std::expected<void, std::string> translate(const Operation& op);
    std::expected<void, std::string> translate_normal(const Operation& op);
    std::expected<void, std::string> translate_sample(const Operation& op);
    std::expected<void, std::string> bind_parameters();
    std::expected<Id, std::string> result_value();

    static std::string reg_text(const PixelBenderReg& r) { return pixel_bender::debug_text(r); }

    // A reference, so the shader must outlive the translator.
    const PixelBenderShader& shader_;
    spirv::ModuleBuilder b_;
    // Register index to variable, filled on demand by register_pointer().
    std::map<uint32_t, Id> float_regs_, int_regs_;
    // Texture index to image variable. Sampling an index that is absent here is an error.
    std::map<uint8_t, Id> textures_;
    // Open If constructs, innermost last. It must be empty once all operations are translated.
    std::vector<PbBlock> blocks_;
    // Samplers at bindings 0 to 2, in index order.
    Id samplers_[3] = {};
    // The buffer variables sit at bindings 3, 4 and 5 of set 0, and textures follow from 6. Code
    // that fills the descriptor set has to use the same numbers.
    Id float_params_ = 0, int_params_ = 0, zeroed_mode_ = 0;
    // `zeroed_` is a boolean value computed at the start of main, whereas `frag_coord_` and
    // `temp_` are variables that have to be loaded.
    Id frag_coord_ = 0, temp_ = 0, zeroed_ = 0;
    // Counted in the first pass of bind_parameters(); run() derives the reported buffer sizes from
    // them.
    uint32_t float_slots_ = 0, int_slots_ = 0;
};

// Reads a register through its channel list. A lone matrix channel gives a matrix, other lists
// give a scalar or vector in the listed order. With `widen` a vector result always has four
// components, so that most arithmetic needs one width only; without it the count is that of the
// list, which matters where each component affects the result.
std::expected<PbValue, std::string> PbTranslator::load_src(const PixelBenderReg& reg, bool widen) {
    if (reg.channels.empty()) return Fail("Register without channels: " + reg_text(reg));
    const PixelBenderRegChannel first = reg.channels[0];
    // A matrix channel stands for a whole register or several, so it cannot be combined with other
    // channels.
    if (is_matrix(first)) {
        if (reg.channels.size() != 1)
            return Fail("register_pointer cannot be used with matrix channel " + reg_text(reg));
        if (reg.kind != PixelBenderRegKind::Float) return Fail("Unexpected matrix element type");
        const uint32_t n = matrix_size(first);
        std::vector<Id> columns;
        const Id column_type = vec(PbScalar::F32, n);
        // A 2x2 matrix is packed in one register: (a, b, c, d) becomes the columns (a, b) and (c,
        // d).
        if (n == 2) {
            Id r = b_.load(register_pointer(reg.index, PixelBenderRegKind::Float));
            const uint32_t lo[] = {0, 1}, hi[] = {2, 3};
            columns.push_back(b_.vector_shuffle(column_type, r, r, lo));
            columns.push_back(b_.vector_shuffle(column_type, r, r, hi));
        } else {
            // Larger matrices span consecutive registers, one column each: a 3x3 at index 5 reads
            // registers 5, 6 and 7. For 3x3 the w component of each register is left out.
            for (uint32_t k = 0; k < n; ++k) {
                Id r = b_.load(register_pointer(reg.index + k, PixelBenderRegKind::Float));
                if (n == 3) {
                    const uint32_t xyz[] = {0, 1, 2};
                    columns.push_back(b_.vector_shuffle(column_type, r, r, xyz));
                } else {
                    columns.push_back(r);
                }
            }
        }
        return PbValue{b_.composite_construct(mat(n), columns), PbScalar::F32, n, n};
    }
    std::vector<uint32_t> components;
    for (size_t i = 0; i < reg.channels.size(); ++i) {
        const PixelBenderRegChannel c = reg.channels[i];
        if (is_matrix(c))
            return Fail(fmt::format("Unexpected source register channel: {}", pixel_bender::channel_name(c)));
        // Channels past the fourth are dropped, though the check above still rejects a matrix
        // among them.
        if (components.size() < 4) components.push_back(static_cast<uint32_t>(c));
    }
    // Padding repeats the register's w channel: a list of x, y becomes {0, 1, 3, 3}. The padded
    // components carry no meaning of their own; store() takes from the front as many as the
    // destination names.
    if (widen)
        while (components.size() < 4) components.push_back(3);
    const PbScalar s = scalar_of(reg.kind);
    Id whole = b_.load(register_pointer(reg.index, reg.kind));
    const uint32_t n = static_cast<uint32_t>(components.size());
    // A single channel has to be extracted, since a shuffle cannot produce a scalar.
    if (n == 1) return PbValue{b_.composite_extract(vec(s, 1), whole, {components[0]}), s, 1, 0};
    // Reading all four channels in order needs no shuffle, so the loaded value is used directly.
    const bool identity = n == 4 && components == std::vector<uint32_t>{0, 1, 2, 3};
    Id id = identity ? whole : b_.vector_shuffle(vec(s, n), whole, whole, components);
    return PbValue{id, s, n, 0};
}

// Component-wise choice between constants: true gives 1, false gives 0, in the requested type. The
// operand must be a Bool scalar or vector.
PbValue PbTranslator::bool_to(const PbValue& v, PbScalar to) {
    return PbValue{b_.select(vec(to, v.count), v.id, one_of(to, v.count), zero_of(to, v.count)), to, v.count,
                   0};
}

// Returns the value untouched if the type already fits, which is also how matrices pass. Float to
// int truncates toward zero, so 2.9 becomes 2 and -2.9 becomes -2; an operation that wants other
// rounding must do it beforehand.
PbValue PbTranslator::convert(const PbValue& v, PbScalar to) {
    if (v.scalar == to) return v;
    if (v.scalar == PbScalar::Bool) return bool_to(v, to);
    const Op op = to == PbScalar::F32 ? Op::OpConvertSToF : Op::OpConvertFToS;
    return PbValue{b_.unary(op, vec(to, v.count), v.id), to, v.count, 0};
}

// Copies a scalar result to four components. store() refuses a value with fewer components than
// the destination names, so a length written to x, y and z would fail without this.
PbValue PbTranslator::spread(const PbValue& scalar) {
    const Id ids[] = {scalar.id, scalar.id, scalar.id, scalar.id};
    return PbValue{b_.composite_construct(vec(scalar.scalar, 4), ids), scalar.scalar, 4, 0};
}

// Writes a value through the destination's channel list, converting it to the register's type
// first. Channels that are not named keep their old content. The value may have more components
// than the list, in which case the surplus at the end is ignored, but never fewer.
std::expected<void, std::string> PbTranslator::store(PbValue value, const PixelBenderReg& reg) {
    if (reg.channels.empty()) return Fail("Register without channels: " + reg_text(reg));
    const PixelBenderRegChannel first = reg.channels[0];
    if (is_matrix(first)) {
        if (reg.channels.size() != 1)
            return Fail("register_pointer cannot be used with matrix channel " + reg_text(reg));
        const uint32_t n = matrix_size(first);
        // Also catches a plain vector, whose `matrix` is 0.
        if (value.matrix != n) return Fail("Value is not a matrix of the size of register " + reg_text(reg));
        const Id column_type = vec(PbScalar::F32, n);
        std::vector<Id> columns;
        for (uint32_t k = 0; k < n; ++k) columns.push_back(b_.composite_extract(column_type, value.id, {k}));
        const Id v4 = vec(PbScalar::F32, 4);
        if (n == 2) {
            // The indices run over both operands joined together: 0 and 1 are the first column, 2
            // and 3 the second. All four channels are overwritten, so the old register need not be
            // read.
            const uint32_t pick[] = {0, 1, 2, 3};
            b_.store(register_pointer(reg.index, PixelBenderRegKind::Float),
                     b_.vector_shuffle(v4, columns[0], columns[1], pick));
        } else {
            for (uint32_t k = 0; k < n; ++k) {
                Id ptr = register_pointer(reg.index + k, PixelBenderRegKind::Float);
                Id col = columns[k];
                if (n == 3) {
                    // A 3x3 column fills only x, y and z. The register is read first so that its w
                    // survives the write.
                    Id old = b_.load(ptr);
                    const uint32_t pick[] = {4, 5, 6, 3};  // xyz from the column, w kept
                    col = b_.vector_shuffle(v4, old, columns[k], pick);
                }
                b_.store(ptr, col);
            }
        }
        return {};
    }
    // The first channel was tested above. This loop covers the rest, including those past the
    // fourth that are otherwise ignored.
    for (size_t i = 1; i < reg.channels.size(); ++i)
        if (is_matrix(reg.channels[i])) return Fail("Unexpected to matrix channel for dst " + reg_text(reg));
    if (value.matrix) return Fail("A matrix cannot be stored into vector register " + reg_text(reg));
    const size_t n = std::min<size_t>(4, reg.channels.size());
    if (value.count < n)
        return Fail(
            fmt::format("A value of {} components cannot fill register {}", value.count, reg_text(reg)));
    // The register decides the stored type, so a float result sent to an int register is converted
    // here and operations need not do it themselves.
    const PbScalar s = scalar_of(reg.kind);
    value = convert(value, s);
    const Id ptr = register_pointer(reg.index, reg.kind);
    const Id v4 = vec(s, 4);
    // The size check above leaves exactly one destination channel at this point. Inserting into
    // the loaded register keeps the other three.
    if (value.count == 1) {
        Id whole = b_.load(ptr);
        for (size_t i = 0; i < n; ++i)
            whole = b_.composite_insert(v4, value.id, whole, {static_cast<uint32_t>(reg.channels[i])});
        b_.store(ptr, whole);
        return {};
    }
    // A vector goes in with one shuffle: channel c of the register takes the
    // value's component i where the mask names c as its i-th channel (a later
    // mention wins), else keeps its own. The whole register in order is a
    // plain store.
    uint32_t pick[4] = {0, 1, 2, 3};
    // Index 4 and up refer to the new value, 0 to 3 to the old register. Storing (a, b) to the
    // channels y, x gives pick = {5, 4, 2, 3}: x gets b, y gets a, z and w stay.
    for (size_t i = 0; i < n; ++i)
        pick[static_cast<uint32_t>(reg.channels[i])] = 4 + static_cast<uint32_t>(i);
    // The count test matters: the shortcut stores the value's id as the whole register, which
    // needs a four-component type.
    if (value.count == 4 && pick[0] == 4 && pick[1] == 5 && pick[2] == 6 && pick[3] == 7) {
        b_.store(ptr, value.id);
        return {};
    }
    b_.store(ptr, b_.vector_shuffle(v4, b_.load(ptr), value.id, pick));
    return {};
}

// Works in two passes over the parameters. The first declares textures and counts slots, because
// the uniform arrays need their length when they are declared; the second copies each input from
// its slots into its register. It emits loads and stores, so main must already be open and
// `frag_coord_` declared.
std::expected<void, std::string> PbTranslator::bind_parameters() {
    const Id v4f = vec(PbScalar::F32, 4), v4i = vec(PbScalar::I32, 4);
    const Id image_type = b_.type_image(f32(), spv::Dim::Dim2D);
    for (const auto& p : shader_.params) {
        if (const auto* t = std::get_if<PixelBenderTextureParam>(&p)) {
            // A texture index listed twice shares one variable, which avoids two declarations at
            // the same binding.
            if (textures_.contains(t->index)) continue;
            Id var = b_.global_variable(image_type, spv::StorageClass::UniformConstant);
            b_.name(var, fmt::format("texture{}", t->index));
            b_.bind(var, 0, 6u + t->index);
            textures_.emplace(t->index, var);
            continue;
        }
        const auto& n = std::get<PixelBenderNormalParam>(p);
        // Outputs have no uniform data, and _OutCoord is filled from the fragment position, so
        // neither takes a slot. The second pass must skip exactly the same parameters or later
        // ones would read the wrong slot.
        if (n.qualifier != PixelBenderParamQualifier::Input || n.name == "_OutCoord") continue;
        switch (param_kind(n.param_type)) {
            case ParamKind::FloatVector:
            case ParamKind::FloatMatrix: float_slots_ += slot_count(n.param_type); break;
            case ParamKind::IntVector: int_slots_ += 1; break;
            case ParamKind::None: break;
        }
    }
    auto uniform_array = [&](Id element, uint32_t length, const char* name, uint32_t binding) {
        // A SPIR-V array cannot have length zero, so a kernel without parameters of one kind still
        // gets a single element. The stride of 16 bytes is one four-component vector of 32-bit
        // values.
        Id array = b_.type_array(element, std::max(1u, length), 16);
        Id block = b_.type_struct({array});
        b_.decorate(block, spv::Decoration::Block);
        b_.member_decorate(block, 0, spv::Decoration::Offset, {0});
        Id var = b_.global_variable(block, spv::StorageClass::Uniform);
        b_.name(var, name);
        b_.bind(var, 0, binding);
        return var;
    };
    float_params_ = uniform_array(v4f, float_slots_, "shader_float_parameters", 3);
    int_params_ = uniform_array(v4i, int_slots_, "shader_int_parameters", 4);

    // Running slot positions, advanced in declaration order. With a TFloat2 followed by a
    // TFloat3x3, the vector is in slot 0 and the matrix columns are in slots 1 to 3.
    uint32_t float_slot = 0, int_slot = 0;
    const Id ptr_v4f = v4f, ptr_v4i = v4i;
    // The first index selects the only member of the block, the array; the second selects the
    // element.
    auto slot = [&](Id var, Id element, uint32_t index) {
        return b_.load(
            b_.access_chain(element, var, {b_.const_i32(0), b_.const_i32(static_cast<int32_t>(index))}));
    };
    std::optional<PixelBenderReg> out_coord;
    for (const auto& p : shader_.params) {
        const auto* n = std::get_if<PixelBenderNormalParam>(&p);
        if (!n || n->qualifier != PixelBenderParamQualifier::Input) continue;
        if (n->name == "_OutCoord") {
            // Remembered and written after the other inputs, so the coordinate wins if another
            // parameter names the same channels.
            out_coord = n->reg;
            continue;
        }
        switch (param_kind(n->param_type)) {
            case ParamKind::FloatVector: {
                // The whole slot is loaded and store() keeps as many leading components as the
                // register names. For a parameter in channels x, y the last two floats of the slot
                // are ignored.
                auto stored =
                    store(PbValue{slot(float_params_, ptr_v4f, float_slot++), PbScalar::F32, 4, 0}, n->reg);
                if (!stored) return stored;
                break;
            }
            case ParamKind::IntVector: {
                auto stored =
                    store(PbValue{slot(int_params_, ptr_v4i, int_slot++), PbScalar::I32, 4, 0}, n->reg);
                if (!stored) return stored;
                break;
            }
            case ParamKind::FloatMatrix: {
                const uint32_t size = n->param_type == PixelBenderTypeOpcode::TFloat2x2   ? 2
                                      : n->param_type == PixelBenderTypeOpcode::TFloat3x3 ? 3
                                                                                          : 4;
                std::vector<Id> columns;
                const Id column_type = vec(PbScalar::F32, size);
                // One slot carries the entire matrix, split the same way as a 2x2 register: the
                // first two floats are column 0, the last two column 1.
                if (size == 2) {
                    Id s = slot(float_params_, ptr_v4f, float_slot++);
                    const uint32_t lo[] = {0, 1}, hi[] = {2, 3};
                    columns.push_back(b_.vector_shuffle(column_type, s, s, lo));
                    columns.push_back(b_.vector_shuffle(column_type, s, s, hi));
                } else {
                    for (uint32_t k = 0; k < size; ++k) {
                        Id s = slot(float_params_, ptr_v4f, float_slot++);
                        // Each 3x3 column occupies a full slot whose fourth float is padding.
                        if (size == 3) {
                            const uint32_t xyz[] = {0, 1, 2};
                            s = b_.vector_shuffle(column_type, s, s, xyz);
                        }
                        columns.push_back(s);
                    }
                }
                auto stored = store(
                    PbValue{b_.composite_construct(mat(size), columns), PbScalar::F32, size, size}, n->reg);
                if (!stored) return stored;
                break;
            }
            case ParamKind::None: break;
        }
    }
    if (out_coord) {
        // Gives the kernel the pixel position in window space; the register's channels decide how
        // much of it is kept.
        auto stored = store(PbValue{b_.load(frag_coord_), PbScalar::F32, 4, 0}, *out_coord);
        if (!stored) return stored;
    }
    return {};
}

// Emits a texture read at a pixel coordinate, optionally yielding zero outside the image. The two
// outcomes are written to `temp_` in separate branches and read back after them, which joins the
// result without a phi.
std::expected<void, std::string> PbTranslator::translate_sample(const Operation& op) {
    auto coord = load_src(op.src, true);
    if (!coord) return Fail(coord.error());
    if (coord->scalar != PbScalar::F32 || coord->matrix)
        return Fail("Sample coordinates must be a float register: " + reg_text(op.src));
    // Relies on bind_parameters() having declared every texture parameter before the operations
    // are translated.
    auto texture = textures_.find(op.tf);
    if (texture == textures_.end()) return Fail(fmt::format("Sample of undeclared texture {}", op.tf));
    const Id v2 = vec(PbScalar::F32, 2), v4 = vec(PbScalar::F32, 4);
    const uint32_t xy[] = {0, 1};
    const Id c = b_.vector_shuffle(v2, coord->id, coord->id, xy);
    const Id image = b_.load(texture->second);
    // Kernel coordinates are in pixels while sampling expects a 0 to 1 range, so they are divided
    // by the size of level 0: x = 32 in an image 64 wide gives 0.5.
    const Id size = b_.unary(Op::OpConvertSToF, v2,
                             b_.op(Op::OpImageQuerySizeLod, vec(PbScalar::I32, 2), {image, b_.const_i32(0)}));
    const Id uv = b_.binary(Op::OpFDiv, v2, c, size);
    const Id bool_t = b_.type_bool();
    const Id u = b_.composite_extract(f32(), uv, {0}), v = b_.composite_extract(f32(), uv, {1});
    const Id zero = b_.const_f32(0.0f), one = b_.const_f32(1.0f);
    // Outside means below 0 or above 1 on either axis, with both edges counted as inside. For a
    // width of 100, x = 150 gives 1.5 and is outside. Ordered comparisons are false for NaN, so a
    // NaN coordinate goes to the sampling branch.
    Id outside = b_.binary(Op::OpFOrdLessThan, bool_t, u, zero);
    outside = b_.binary(Op::OpLogicalOr, bool_t, outside, b_.binary(Op::OpFOrdGreaterThan, bool_t, u, one));
    outside = b_.binary(Op::OpLogicalOr, bool_t, outside, b_.binary(Op::OpFOrdLessThan, bool_t, v, zero));
    outside = b_.binary(Op::OpLogicalOr, bool_t, outside, b_.binary(Op::OpFOrdGreaterThan, bool_t, v, one));
    // Out-of-range reads become zero only if the mode uniform asks for it; otherwise the sampler's
    // own addressing decides.
    const Id cond = b_.binary(Op::OpLogicalAnd, bool_t, zeroed_, outside);
    auto construct = b_.begin_if(cond);
    b_.store(temp_, b_.const_splat(v4, zero));
    b_.begin_else(construct);
    // Nearest sampling uses sampler 0 and linear sampling uses sampler 1; the filter itself is a
    // property of whatever is bound there.
    const Id sampler = b_.load(samplers_[op.kind == OperationKind::SampleNearest ? 0 : 1]);
    const Id sampled =
        b_.binary(Op::OpSampledImage, b_.type_sampled_image(b_.pointee_of(texture->second)), image, sampler);
    // One mip level: an explicit level 0 samples exactly what an implicit one
    // would, and stays defined inside the branch.
    const Id texel = b_.op(Op::OpImageSampleExplicitLod, v4,
                           {sampled, uv, static_cast<uint32_t>(spv::ImageOperandsMask::Lod), zero});
    b_.store(temp_, texel);
    b_.end_if(construct);
    return store(PbValue{b_.load(temp_), PbScalar::F32, 4, 0}, op.dst);
}

// Translates arithmetic and logic opcodes in which the destination is often the left operand too,
// as in dst = dst + src. The opcodes are handled in three groups: those that need only the source,
// those that need exact vector sizes, and those that work on both operands widened to four
// components. Each group returns by itself, and what matches none ends as unimplemented.
std::expected<void, std::string> PbTranslator::translate_normal(const Operation& op) {
    const Opcode code = op.opcode;
    auto unimplemented = [&]() {
        return Fail(fmt::format("Unimplemented opcode {}", pixel_bender::opcode_name(code)));
    };
    // Refused before any operand is read, so the error names the opcode and not a problem with its
    // registers. Branches, samples and selects are handled in translate() under their own
    // operation kinds.
    switch (code) {
        case Opcode::Exp2:
        case Opcode::Log:
        case Opcode::Log2:
        case Opcode::MatMatMul:
        case Opcode::LogicalXor:
        case Opcode::BoolToInt:
        case Opcode::VectorEqual:
        case Opcode::VectorNotEqual:
        case Opcode::BoolAny:
        case Opcode::BoolAll:
        case Opcode::Nop:
        case Opcode::SampleNearest:
        case Opcode::SampleLinear:
        case Opcode::LoadIntOrFloat:
        case Opcode::Select:
        case Opcode::If:
        case Opcode::Else:
        case Opcode::EndIf:
        case Opcode::PBJMeta1:
        case Opcode::PBJParam:
        case Opcode::PBJMeta2:
        case Opcode::PBJParamTexture:
        case Opcode::Name:
        case Opcode::Version: return unimplemented();
        default: break;
    }

    // Widened to four components for the component-wise operations. Those that combine components
    // load the source again without padding.
    auto S = load_src(op.src, true);
    if (!S) return Fail(S.error());
    const PbScalar sk = S->scalar;
    // Float matrices pass this test, which is why the callers check for a matrix separately.
    auto need_float = [&](const PbValue& v) -> std::expected<void, std::string> {
        if (v.scalar != PbScalar::F32)
            return Fail(fmt::format("{} needs float registers", pixel_bender::opcode_name(code)));
        return {};
    };
    // Matrix sizes are compared as well, so a 3x3 against a 4x4, or a vector against a matrix, is
    // refused.
    auto same_kind = [&](const PbValue& a, const PbValue& b) -> std::expected<void, std::string> {
        if (a.scalar != b.scalar || a.matrix != b.matrix)
            return Fail(fmt::format("{} mixes register kinds: {} and {}", pixel_bender::opcode_name(code),
                                    reg_text(op.dst), reg_text(op.src)));
        return {};
    };
    const uint32_t glsl = b_.glsl_std_450();
    // The result has the type of the operand, so this fits only functions that return the shape
    // they are given. Length and Distance, which return a scalar, are emitted by hand.
    auto ext1 = [&](GLSLstd450 f, const PbValue& a) {
        return PbValue{b_.op(Op::OpExtInst, type_of(a), {glsl, static_cast<uint32_t>(f), a.id}), a.scalar,
                       a.count, a.matrix};
    };
    // The result takes its type from the first operand; both must have the same type.
    auto ext2 = [&](GLSLstd450 f, const PbValue& a, const PbValue& c) {
        return PbValue{b_.op(Op::OpExtInst, type_of(a), {glsl, static_cast<uint32_t>(f), a.id, c.id}),
                       a.scalar, a.count, a.matrix};
    };
    // For scalars and vectors only: the result is marked as no matrix. Comparisons must pass Bool
    // as the result type, since the default is F32.
    auto bin = [&](Op o, const PbValue& a, const PbValue& c, PbScalar result = PbScalar::F32) {
        const uint32_t n = a.count;
        return PbValue{b_.binary(o, vec(result, n), a.id, c.id), result, n, 0};
    };
    auto done = [&](PbValue v) { return store(v, op.dst); };

    // Operations on the source alone (and those that do not read the destination).
    switch (code) {
        case Opcode::Rcp:
            if (auto k = need_float(*S); !k) return k;
            if (S->matrix) return Fail("Rcp of a matrix");
            // The numerator is a vector of ones because the division needs both operands of the
            // same type; S has four components here through widening.
            return done(bin(Op::OpFDiv, PbValue{one_of(PbScalar::F32, 4), PbScalar::F32, 4, 0}, *S));
        case Opcode::Sin:
        case Opcode::Cos:
        case Opcode::Tan:
        case Opcode::Asin:
        case Opcode::Acos:
        case Opcode::Atan:
        case Opcode::Exp:
        case Opcode::Floor:
        case Opcode::Ceil:
        case Opcode::Fract: {
            if (auto k = need_float(*S); !k) return k;
            if (S->matrix) return Fail(fmt::format("{} of a matrix", pixel_bender::opcode_name(code)));
            const GLSLstd450 f = code == Opcode::Sin     ? GLSLstd450Sin
                                 : code == Opcode::Cos   ? GLSLstd450Cos
                                 : code == Opcode::Tan   ? GLSLstd450Tan
                                 : code == Opcode::Asin  ? GLSLstd450Asin
                                 : code == Opcode::Acos  ? GLSLstd450Acos
                                 : code == Opcode::Atan  ? GLSLstd450Atan
                                 : code == Opcode::Exp   ? GLSLstd450Exp
                                 : code == Opcode::Floor ? GLSLstd450Floor
                                 : code == Opcode::Ceil  ? GLSLstd450Ceil
                                                         : GLSLstd450Fract;
            return done(ext1(f, *S));
        }
        case Opcode::Abs:
            if (S->matrix) return Fail("Abs of a matrix");
            return done(ext1(sk == PbScalar::F32 ? GLSLstd450FAbs : GLSLstd450SAbs, *S));
        case Opcode::FloatToInt:
            if (auto k = need_float(*S); !k) return k;
            // Rounds to the nearest integer with ties going to the even one: 2.5 gives 2 and 3.5
            // gives 4. The value is still a float; storing it in an int register converts it, and
            // truncation then changes nothing.
            return done(ext1(GLSLstd450RoundEven, *S));
        case Opcode::IntToFloat:
            if (sk != PbScalar::I32) return Fail("IntToFloat needs an int source: " + reg_text(op.src));
            return done(convert(*S, PbScalar::F32));
        case Opcode::Mov:
        case Opcode::IntToBool: return done(*S);
        case Opcode::Sign: {
            if (auto k = need_float(*S); !k) return k;
            if (S->matrix) return Fail("Sign of a matrix");
            const PbValue zero{zero_of(PbScalar::F32, 4), PbScalar::F32, 4, 0};
            // The difference of two 0-or-1 flags: -3 gives 0 - 1 = -1, and 0 gives 0 - 0 = 0. For
            // NaN both ordered comparisons are false, so the result is 0.
            PbValue pos = bool_to(bin(Op::OpFOrdGreaterThan, *S, zero, PbScalar::Bool), PbScalar::F32);
            PbValue neg = bool_to(bin(Op::OpFOrdLessThan, *S, zero, PbScalar::Bool), PbScalar::F32);
            return done(bin(Op::OpFSub, pos, neg));
        }
        case Opcode::Sqrt:
        case Opcode::RSqrt:
        case Opcode::Normalize:
        case Opcode::Length: {
            // Loaded without padding, because Length and Normalize depend on all components. For
            // channels x, y holding (3, 4) the length is 5; the padded form would add the w
            // channel twice.
            auto narrow = load_src(op.src, false);
            if (!narrow) return Fail(narrow.error());
            if (auto k = need_float(*narrow); !k) return k;
            if (narrow->matrix) return Fail(fmt::format("{} of a matrix", pixel_bender::opcode_name(code)));
            if (code == Opcode::Normalize && narrow->count == 1)
                return Fail("Normalize of a single channel: " + reg_text(op.src));
            if (code == Opcode::Length) {
                PbValue len{b_.op(Op::OpExtInst, f32(), {glsl, GLSLstd450Length, narrow->id}), PbScalar::F32,
                            1, 0};
                return done(spread(len));
            }
            const GLSLstd450 f = code == Opcode::Sqrt    ? GLSLstd450Sqrt
                                 : code == Opcode::RSqrt ? GLSLstd450InverseSqrt
                                                         : GLSLstd450Normalize;
            PbValue r = ext1(f, *narrow);
            // A root of one channel is a scalar and is copied to all components, so it can fill a
            // destination with several channels.
            return done(r.count == 1 ? spread(r) : r);
        }
        case Opcode::FloatToBool: {
            if (auto k = need_float(*S); !k) return k;
            if (S->matrix) return Fail("FloatToBool of a matrix");
            // The unordered comparison makes NaN count as true, while both zeros count as false.
            // store() turns the flag into 1 or 0 in the destination's type.
            return done(bin(Op::OpFUnordNotEqual, *S, PbValue{zero_of(PbScalar::F32, 4), PbScalar::F32, 4, 0},
                            PbScalar::Bool));
        }
        case Opcode::BoolToFloat: {
            // The float form of a boolean: 1.0 for a non-zero source, else 0.0.
            if (S->matrix) return Fail("BoolToFloat of a matrix");
            // The zero has the source's own type, since each comparison needs operands of one type
            // and no conversion takes place before it.
            const PbValue zero{zero_of(sk, 4), sk, 4, 0};
            return done(convert(
                bin(sk == PbScalar::F32 ? Op::OpFUnordNotEqual : Op::OpINotEqual, *S, zero, PbScalar::Bool),
                PbScalar::F32));
        }
        case Opcode::LogicalNot:
            if (sk != PbScalar::I32) return Fail("LogicalNot of a float register: " + reg_text(op.src));
            return done(PbValue{b_.unary(Op::OpNot, vec(PbScalar::I32, 4), S->id), PbScalar::I32, 4, 0});
        default: break;
    }

    // Operations of the destination and the source.
    switch (code) {
        case Opcode::VecMatMul:
        case Opcode::MatVecMul: {
            // The destination is read without padding, because its channel count must equal the
            // matrix size: a 3x3 matrix needs exactly three channels.
            auto Dn = load_src(op.dst, false);
            if (!Dn) return Fail(Dn.error());
            if (!S->matrix || Dn->matrix || Dn->scalar != PbScalar::F32 || Dn->count != S->matrix)
                return Fail(fmt::format("{} needs a float vector and a matrix of its size: {} and {}",
                                        pixel_bender::opcode_name(code), reg_text(op.dst), reg_text(op.src)));
            const Id t = vec(PbScalar::F32, Dn->count);
            // The destination is both the vector operand and the place of the result. VecMatMul
            // treats it as a row, so result k is its dot product with column k; MatVecMul treats
            // it as a column to the right of the matrix.
            const Id r = code == Opcode::VecMatMul ? b_.binary(Op::OpVectorTimesMatrix, t, Dn->id, S->id)
                                                   : b_.binary(Op::OpMatrixTimesVector, t, S->id, Dn->id);
            return done(PbValue{r, PbScalar::F32, Dn->count, 0});
        }
        case Opcode::Distance:
        case Opcode::DotProduct:
        case Opcode::CrossProduct: {
            // These combine components, so both operands are loaded at their exact size; padding
            // would add w to the sum.
            auto Dn = load_src(op.dst, false);
            if (!Dn) return Fail(Dn.error());
            auto Sn = load_src(op.src, false);
            if (!Sn) return Fail(Sn.error());
            if (auto k = same_kind(*Dn, *Sn); !k) return k;
            if (auto k = need_float(*Sn); !k) return k;
            if (Dn->matrix || Dn->count != Sn->count)
                return Fail(fmt::format("{} needs two vectors of one size: {} and {}",
                                        pixel_bender::opcode_name(code), reg_text(op.dst), reg_text(op.src)));
            if (code == Opcode::CrossProduct) {
                if (Sn->count != 3) return Fail("CrossProduct needs three channels: " + reg_text(op.src));
                return done(ext2(GLSLstd450Cross, *Dn, *Sn));
            }
            if (code == Opcode::Distance)
                return done(
                    spread(PbValue{b_.op(Op::OpExtInst, f32(), {glsl, GLSLstd450Distance, Dn->id, Sn->id}),
                                   PbScalar::F32, 1, 0}));
            // OpDot accepts vectors only. For one channel the dot product is a plain
            // multiplication.
            const Id d = Sn->count == 1 ? b_.binary(Op::OpFMul, f32(), Dn->id, Sn->id)
                                        : b_.binary(Op::OpDot, f32(), Dn->id, Sn->id);
            // The scalar is copied to four components so that each channel the destination names
            // receives it.
            return done(spread(PbValue{d, PbScalar::F32, 1, 0}));
        }
        default: break;
    }

    // Both operands are now four wide and line up by position in their lists. For dst.yz and
    // src.xw, component 0 pairs y with x and component 1 pairs z with w; store() writes those two
    // back to y and z and drops the padded rest.
    auto D = load_src(op.dst, true);
    if (!D) return Fail(D.error());
    if (auto k = same_kind(*D, *S); !k) return k;
    const bool is_float = sk == PbScalar::F32;
    // Only Add and Sub have a matrix form below; the others would reach helpers that handle
    // vectors only.
    if (S->matrix && code != Opcode::Add && code != Opcode::Sub)
        return Fail(fmt::format("{} of matrices", pixel_bender::opcode_name(code)));
    switch (code) {
        case Opcode::Add:
            if (S->matrix) {
                // SPIR-V adds scalars and vectors but not matrices, so the sum is formed per
                // column and the matrix is put together again.
                std::vector<Id> cols;
                const Id ct = vec(PbScalar::F32, S->matrix);
                for (uint32_t k = 0; k < S->matrix; ++k)
                    cols.push_back(b_.binary(Op::OpFAdd, ct, b_.composite_extract(ct, D->id, {k}),
                                             b_.composite_extract(ct, S->id, {k})));
                return done(PbValue{b_.composite_construct(mat(S->matrix), cols), PbScalar::F32, S->matrix,
                                    S->matrix});
            }
            return done(bin(is_float ? Op::OpFAdd : Op::OpIAdd, *D, *S, sk));
        case Opcode::Sub:
            if (S->matrix) {
                std::vector<Id> cols;
                const Id ct = vec(PbScalar::F32, S->matrix);
                for (uint32_t k = 0; k < S->matrix; ++k)
                    cols.push_back(b_.binary(Op::OpFSub, ct, b_.composite_extract(ct, D->id, {k}),
                                             b_.composite_extract(ct, S->id, {k})));
                return done(PbValue{b_.composite_construct(mat(S->matrix), cols), PbScalar::F32, S->matrix,
                                    S->matrix});
            }
            // The destination is the left operand: dst 5 and src 3 give 2. Div and Mod use the
            // same order.
            return done(bin(is_float ? Op::OpFSub : Op::OpISub, *D, *S, sk));
        case Opcode::Mul: return done(bin(is_float ? Op::OpFMul : Op::OpIMul, *D, *S, sk));
        case Opcode::Div: return done(bin(is_float ? Op::OpFDiv : Op::OpSDiv, *D, *S, sk));
        case Opcode::Mod:
            // Floor-based: the result takes the divisor's sign.
            return done(bin(is_float ? Op::OpFMod : Op::OpSMod, *D, *S, sk));
        case Opcode::Min: return done(ext2(is_float ? GLSLstd450FMin : GLSLstd450SMin, *S, *D));
        case Opcode::Max: return done(ext2(is_float ? GLSLstd450FMax : GLSLstd450SMax, *S, *D));
        case Opcode::Atan2:
        case Opcode::Pow:
        case Opcode::Step: {
            if (auto k = need_float(*S); !k) return k;
            // The source is the edge and the destination the tested value: dst 0.4 with src 0.5
            // gives 0, dst 0.5 gives 1. For the two functions below, the destination is the first
            // argument: y of Atan2 and the base of Pow.
            if (code == Opcode::Step) return done(ext2(GLSLstd450Step, *S, *D));
            return done(ext2(code == Opcode::Atan2 ? GLSLstd450Atan2 : GLSLstd450Pow, *D, *S));
        }
        case Opcode::Equal:
        case Opcode::NotEqual:
        case Opcode::LessThan:
        case Opcode::LessThanEqual: {
            Op o;
            if (is_float)
                o = code == Opcode::Equal      ? Op::OpFOrdEqual
                    : code == Opcode::NotEqual ? Op::OpFUnordNotEqual
                    : code == Opcode::LessThan ? Op::OpFOrdLessThan
                                               : Op::OpFOrdLessThanEqual;
            else
                o = code == Opcode::Equal      ? Op::OpIEqual
                    : code == Opcode::NotEqual ? Op::OpINotEqual
                    : code == Opcode::LessThan ? Op::OpSLessThan
                                               : Op::OpSLessThanEqual;
            PbValue r = bool_to(bin(o, *D, *S, PbScalar::Bool), PbScalar::F32);
            // The result does not go to op.dst, which is only the left operand and stays
            // unchanged. It goes to channel R of int register 0 as 1 or 0, so each comparison
            // overwrites the one before.
            PixelBenderReg flag{0, {PixelBenderRegChannel::R}, PixelBenderRegKind::Int};
            // All four components are compared, but only the first counts, which is the first
            // channel each operand lists.
            PbValue x{b_.composite_extract(f32(), r.id, {0}), PbScalar::F32, 1, 0};
            return store(x, flag);
        }
        case Opcode::LogicalAnd:
        case Opcode::LogicalOr: {
            const PbValue zero{zero_of(sk, 4), sk, 4, 0};
            const Op ne = is_float ? Op::OpFUnordNotEqual : Op::OpINotEqual;
            // Each side is reduced to a truth value before they are combined. With ints 2 and 1,
            // LogicalAnd gives 1, where a bitwise AND would give 0.
            PbValue a = bin(ne, *D, zero, PbScalar::Bool), c = bin(ne, *S, zero, PbScalar::Bool);
            PbValue r =
                bin(code == Opcode::LogicalAnd ? Op::OpLogicalAnd : Op::OpLogicalOr, a, c, PbScalar::Bool);
            return done(bool_to(r, PbScalar::F32));
        }
        default: return unimplemented();
    }
}

// Handles one operation of the kernel. Code is emitted at the builder's current position, so
// operations must arrive in program order, and the ones between If and EndIf land in the open
// branch.
std::expected<void, std::string> PbTranslator::translate(const Operation& op) {
    switch (op.kind) {
        case OperationKind::Nop: return {};
        case OperationKind::Normal: return translate_normal(op);
        case OperationKind::LoadInt:
            // The constant fills all four components and the destination's channels select from
            // it. If the destination is a float register, store() converts the integer.
            return store(
                PbValue{b_.const_splat(vec(PbScalar::I32, 4), b_.const_i32(op.int_val)), PbScalar::I32, 4, 0},
                op.dst);
        case OperationKind::LoadFloat:
            return store(PbValue{b_.const_splat(vec(PbScalar::F32, 4), b_.const_f32(op.float_val)),
                                 PbScalar::F32, 4, 0},
                         op.dst);
        case OperationKind::If: {
            if (op.src.channels.size() != 1)
                return Fail("If condition must be a scalar: " + reg_text(op.src));
            auto c = load_src(op.src, false);
            if (!c) return Fail(c.error());
            // The channel count alone is not enough, as a single channel may stand for a matrix.
            if (c->matrix) return Fail("If condition must be a scalar: " + reg_text(op.src));
            // Any non-zero value enters the branch, and a float NaN does too because the
            // comparison is unordered.
            const Id cond = c->scalar == PbScalar::F32
                                ? b_.binary(Op::OpFUnordNotEqual, b_.type_bool(), c->id, b_.const_f32(0.0f))
                                : b_.binary(Op::OpINotEqual, b_.type_bool(), c->id, b_.const_i32(0));
            blocks_.push_back(PbBlock{b_.begin_if(cond), true});
            return {};
        }
        case OperationKind::Else:
            if (blocks_.empty()) return Fail("Else opcode without matching 'if'");
            // The flag of the innermost open If tells whether its Else has been seen.
            if (!blocks_.back().in_if_branch) return Fail("Multiple' els' opcodes for single 'if' opcode");
            b_.begin_else(blocks_.back().construct);
            blocks_.back().in_if_branch = false;
            return {};
        case OperationKind::EndIf:
            if (blocks_.empty()) return Fail("Eif opcode without matching 'if': Normal");
            // Valid with or without an Else before it. Popping makes the enclosing If the current
            // one again.
            b_.end_if(blocks_.back().construct);
            blocks_.pop_back();
            return {};
        case OperationKind::Select: {
            if (op.condition.channels.size() != 1)
                return Fail("'Select' condition must be a scalar: " + reg_text(op.condition));
            auto c = load_src(op.condition, false);
            if (!c) return Fail(c.error());
            auto a = load_src(op.src1, true);
            if (!a) return Fail(a.error());
            auto d = load_src(op.src2, true);
            if (!d) return Fail(d.error());
            if (c->matrix || a->matrix || d->matrix || a->scalar != d->scalar)
                return Fail("Select mixes register kinds: " + reg_text(op.src1) + " and " +
                            reg_text(op.src2));
            // The condition must equal 1 exactly: 1 picks src1, while 0 and 2 both pick src2. This
            // is stricter than If, which accepts any non-zero value.
            const Id is_one = c->scalar == PbScalar::F32
                                  ? b_.binary(Op::OpFOrdEqual, b_.type_bool(), c->id, b_.const_f32(1.0f))
                                  : b_.binary(Op::OpIEqual, b_.type_bool(), c->id, b_.const_i32(1));
            // The flag is repeated four times so that the select has one boolean for each
            // component. Both sources are read beforehand, so no branch is needed.
            const Id flags[] = {is_one, is_one, is_one, is_one};
            const Id bv = b_.composite_construct(vec(PbScalar::Bool, 4), flags);
            return store(PbValue{b_.select(vec(a->scalar, 4), bv, a->id, d->id), a->scalar, 4, 0}, op.dst);
        }
        case OperationKind::SampleNearest:
        case OperationKind::SampleLinear: return translate_sample(op);
    }
    return Fail("Unknown operation");
}

// Builds the final colour from the output parameter's register. Called after the last operation,
// so it reads the value the kernel ended with.
std::expected<Id, std::string> PbTranslator::result_value() {
    const PixelBenderNormalParam* out = nullptr;
    for (const auto& p : shader_.params)
        if (const auto* n = std::get_if<PixelBenderNormalParam>(&p);
            n && n->qualifier == PixelBenderParamQualifier::Output)
            out = n;
    if (!out) return Fail("Missing destination register!");
    const auto t = out->param_type;
    if (t != PixelBenderTypeOpcode::TFloat && t != PixelBenderTypeOpcode::TFloat2 &&
        t != PixelBenderTypeOpcode::TFloat3 && t != PixelBenderTypeOpcode::TFloat4)
        return Fail(fmt::format("Invalid destination register type: {}", pixel_bender::type_name(t)));
    // Needed because load_src() would silently drop channels past the fourth.
    if (out->reg.channels.size() > 4 || out->reg.kind != PixelBenderRegKind::Float)
        return Fail("Invalid 'dest' parameter register " + reg_text(out->reg));
    auto v = load_src(out->reg, true);
    if (!v) return Fail(v.error());
    if (v->matrix) return Fail("Invalid 'dest' parameter register " + reg_text(out->reg));
    if (t == PixelBenderTypeOpcode::TFloat4) return v->id;
    const Id v4 = vec(PbScalar::F32, 4);
    const Id one = b_.const_splat(v4, b_.const_f32(1.0f));
    const uint32_t pick[] = {0, 1, 2, 4};
    // Outputs other than TFloat4 get an opaque alpha: index 4 is the first component of `one`. A
    // TFloat3 of (0.2, 0.4, 0.6) becomes (0.2, 0.4, 0.6, 1).
    return b_.vector_shuffle(v4, v->id, one, pick);
}

// Emits the module from start to end. Global resources come first, then main with the parameter
// copies, the operations and the output write. The validator runs last, and its message becomes
// the error if the module is malformed.
std::expected<ShaderBuilderOutput, std::string> PbTranslator::run() {
    // Required by the image size query in translate_sample().
    b_.capability(spv::Capability::ImageQuery);
    const Id v2 = vec(PbScalar::F32, 2), v4 = vec(PbScalar::F32, 4);
    const Id sampler_type = b_.type_sampler();
    for (uint32_t i = 0; i < 3; ++i) {
        samplers_[i] = b_.global_variable(sampler_type, spv::StorageClass::UniformConstant);
        b_.name(samplers_[i], fmt::format("sampler{}", i));
        b_.bind(samplers_[i], 0, i);
    }
    Id zeroed_block = b_.type_struct({v4});
    b_.decorate(zeroed_block, spv::Decoration::Block);
    b_.member_decorate(zeroed_block, 0, spv::Decoration::Offset, {0});
    zeroed_mode_ = b_.global_variable(zeroed_block, spv::StorageClass::Uniform);
    b_.name(zeroed_mode_, "zeroed_out_of_range_mode");
    b_.bind(zeroed_mode_, 0, 5);

    frag_coord_ = b_.global_variable(v4, spv::StorageClass::Input);
    b_.name(frag_coord_, "position");
    b_.builtin(frag_coord_, spv::BuiltIn::FragCoord);
    const Id uv = b_.global_variable(v2, spv::StorageClass::Input);
    b_.name(uv, "uv");
    b_.location(uv, 0);
    const Id out = b_.global_variable(v4, spv::StorageClass::Output);
    b_.name(out, "color");
    b_.location(out, 0);

    const Id main = b_.begin_function(b_.type_void(), {});
    b_.name(main, "main");
    // A single variable serves all texture samples, as each one reads it back before the next
    // writes it.
    temp_ = b_.local_variable(v4);
    b_.name(temp_, "temp_vec4f_local");
    // The mode is on if any component of this uniform is non-zero. It is evaluated once, ahead of
    // every branch, because SPIR-V requires a value to be defined on all paths that lead to its
    // use.
    const Id mode = b_.load(b_.access_chain(v4, zeroed_mode_, {b_.const_i32(0)}));
    const Id differs =
        b_.binary(Op::OpFUnordNotEqual, vec(PbScalar::Bool, 4), mode, b_.const_splat(v4, b_.const_f32(0.0f)));
    zeroed_ = b_.unary(Op::OpAny, b_.type_bool(), differs);

    // Has to precede the operations, which expect filled input registers and declared textures.
    if (auto bound = bind_parameters(); !bound) return Fail(bound.error());
    for (const auto& op : shader_.operations)
        if (auto done = translate(op); !done) return Fail(done.error());
    // An If left open would leave the function without a proper end to its blocks, so it is
    // reported here and not left to the validator.
    if (!blocks_.empty())
        return Fail(fmt::format("Unfinished if statement: IfElse {{ in_after_if: {} }}",
                                blocks_.back().in_if_branch));
    auto result = result_value();
    if (!result) return Fail(result.error());
    b_.store(out, *result);
    b_.return_void();
    b_.end_function();
    b_.entry_point(spv::ExecutionModel::Fragment, main, "main");
    // Vulkan requires this origin for fragment shaders; it puts y = 0 of the position at the top.
    b_.execution_mode(main, spv::ExecutionMode::OriginUpperLeft);

    ShaderBuilderOutput output;
    output.fragment_module = b_.words();
    if (auto valid = spirv::validate(output.fragment_module); !valid)
        return Fail("The translated shader is not valid: " + valid.error());
    // Sizes in bytes, with the same minimum of one element as the declared arrays. A TFloat4x4 and
    // a TFloat2 take 5 slots, hence 80 bytes; no parameters still gives 16.
    output.float_parameters_buffer_size = 16ull * std::max(1u, float_slots_);
    output.int_parameters_buffer_size = 16ull * std::max(1u, int_slots_);
    return output;
}

}  // namespace

// Uses a new translator for each call, so builds share no state. It refers to `shader` only until
// this function returns.
std::expected<ShaderBuilderOutput, std::string> ShaderBuilder::build(const PixelBenderShader& shader) {
    PbTranslator translator(shader);
    return translator.run();
}

}  // namespace vindle::pixelbender
