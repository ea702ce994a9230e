/*
 * Turns an AGAL program into SPIR-V words, reading its tokens in order and emitting instructions
 * through a ModuleBuilder. Shared types, constants and the output variable are declared first;
 * registers, textures and samplers get their variables on first use. Each opcode loads its
 * sources, applies the swizzle, computes a value and stores it under the write mask. Output and
 * vertex varying writes land in local variables, which are copied to the real outputs at the end.
 * A failure is recorded once and ends the build with that error instead of a module. A bit mask of
 * varyings ties the two stages together: a fragment program reads zero for those not in it.
 */
#include "render/agal/shader_builder.hpp"

#include <fmt/format.h>

#include "render/spirv/builder.hpp"

namespace vindle::render::agal {

namespace {

using spirv::Id;
using spirv::ModuleBuilder;

// Two bits per component, x in the lowest pair: 0xE4 is 11 10 01 00 in binary, so x, y, z and w
// select 0, 1, 2 and 3, leaving the value unchanged.
constexpr uint32_t IDENTITY_SWIZZLE = 0xE4;

// Builds one module per object: the builder, the variable tables and the if stack all keep their
// state, so run() is for a single call. The program and formats are held by reference and must
// outlive that call.
class Translator {
public:
    Translator(const AgalProgram& program, const AttributeFormats& formats, uint32_t linked)
        : program_(program),
          formats_(formats),
          linked_(linked),
          vertex_(program.shader_type == ShaderType::Vertex) {}

    std::expected<ShaderModuleWords, ShaderBuildError> run() {
        // Has to come first: fail() needs v4_ for its placeholder, and the loads and stores below
        // need an open block to emit into.
        declare();
        for (const Token& t : program_.tokens) {
            translate(t);
            // Stops at the first failing token, so no later token builds on a placeholder id and
            // the half-built module is dropped.
            if (error_) return std::unexpected(*error_);
        }
        finish();
        if (error_) return std::unexpected(*error_);
        return ShaderModuleWords{b_.words(), used_varyings_};
    }

private:
    // ---- errors: the first one wins; later ids are placeholders never emitted
    Id fail(ShaderBuildError e) {
        // Keeps the earliest error, so a follow-up failure caused by a placeholder can't hide the
        // real cause. The placeholder may have the wrong type for its caller, which is harmless
        // because run() returns the error rather than the words.
        if (!error_) error_ = std::move(e);
        return b_.const_null(v4_);
    }
    // Returns an Id so that loaders can fail and return in one statement; callers without a result
    // ignore it.
    Id unimplemented(std::string text) {
        return fail(ShaderBuildError{ShaderBuildError::Kind::Unimplemented, {}, std::move(text)});
    }

    void declare() {
        f32_ = b_.type_f32();
        u32_ = b_.type_u32();
        v2_ = b_.type_vector(f32_, 2);
        v3_ = b_.type_vector(f32_, 3);
        v4_ = b_.type_vector(f32_, 4);
        bool_ = b_.type_bool();
        bv4_ = b_.type_vector(bool_, 4);
        zero_ = b_.const_f32(0.0f);
        one_ = b_.const_f32(1.0f);
        zero4_ = b_.const_splat(v4_, zero_);
        one4_ = b_.const_splat(v4_, one_);

        // The limits depend on stage and AGAL version. This count sizes the uniform array, bounds
        // direct reads and supplies the clamp for indirect ones.
        constant_count_ = register_count(RegisterType::Constant, program_.shader_type, program_.version);
        // 16 is the byte stride of one register, four floats of four bytes. The array is wrapped
        // in a Block struct because a uniform buffer variable must be one, which is why constant()
        // indexes member 0 before the register.
        Id array = b_.type_array(v4_, constant_count_, 16);
        Id block = b_.type_struct({array});
        b_.decorate(block, spv::Decoration::Block);
        b_.member_decorate(block, 0, spv::Decoration::Offset, {0});
        b_.name(block, "ConstantRegisters");
        constants_ = b_.global_variable(block, spv::StorageClass::Uniform);
        b_.name(constants_, "constant_registers");
        // The stages use different bindings, 0 for vertex and 1 for fragment, so both constant
        // blocks can sit in the same set. Samplers start at 2 and textures at 10.
        b_.bind(constants_, 0, vertex_ ? 0 : 1);

        output_ = b_.global_variable(v4_, spv::StorageClass::Output);
        if (vertex_) {
            b_.builtin(output_, spv::BuiltIn::Position);
            b_.name(output_, "position");
        } else {
            b_.location(output_, 0);
            b_.name(output_, "color");
        }
        // Only the size matters here, as the limit checked by temporary(). A zero entry means that
        // the variable has not been created yet.
        temporaries_.assign(register_count(RegisterType::Temporary, program_.shader_type, program_.version),
                            0);

        fn_ = b_.begin_function(b_.type_void(), {});
        b_.name(fn_, "main");
        b_.begin_block(b_.new_label());
        // Stands in for the output register while the program runs. Masked writes must read the
        // old value back, so they work on this local, and finish() copies it to the real output
        // once.
        dest_temp_ = b_.local_variable(v4_);
        b_.name(dest_temp_, "dest_temp");
    }

    // ---- registers

    Id temporary(uint32_t n) {
        // Returns 0 after recording the error, and callers must test for 0 before they load or
        // store through the id.
        if (n >= temporaries_.size()) {
            unimplemented(fmt::format("Temporary register number {} out of range", n));
            return 0;
        }
        if (!temporaries_[n]) {
            temporaries_[n] = b_.local_variable(v4_);
            b_.name(temporaries_[n], fmt::format("temporary{}", n));
        }
        return temporaries_[n];
    }

    // The local variable of varying n in a vertex program, with its output.
    Id varying_local(uint32_t n) {
        if (n >= varying_locals_.size()) {
            unimplemented(fmt::format("Varying register number {} out of range", n));
            return 0;
        }
        // First use, by read or write, creates both the local and its output at location n. The
        // fragment side puts input n at the same location, which is how the stages match up.
        if (!varying_locals_[n]) {
            varying_locals_[n] = b_.local_variable(v4_);
            b_.name(varying_locals_[n], fmt::format("varying_{}", n));
            Id out = b_.global_variable(v4_, spv::StorageClass::Output);
            b_.location(out, n);
            b_.name(out, fmt::format("varying_{}", n));
            varying_outputs_.push_back({n, out});
            used_varyings_ |= 1u << n;
        }
        return varying_locals_[n];
    }

    // The attribute's input variable and its format.
    std::pair<Id, VertexAttributeFormat> attribute(uint32_t n) {
        if (!vertex_) {
            unimplemented("Attribute registers cannot be read in a fragment program");
            return {0, VertexAttributeFormat::Float4};
        }
        if (n >= 8) {
            unimplemented(fmt::format("Attribute register number {} out of range", n));
            return {0, VertexAttributeFormat::Float4};
        }
        // The program reads an attribute for which the caller gave no format, so the input type
        // can't be chosen. This has its own error kind, apart from unsupported features.
        if (!formats_[n]) {
            fail(ShaderBuildError{ShaderBuildError::Kind::MissingVertexAttributeData, {}, {}});
            return {0, VertexAttributeFormat::Float4};
        }
        VertexAttributeFormat format = *formats_[n];
        // The input is declared with the width of the format, not always as four floats, so
        // whoever loads it has to widen it. Bytes4 takes the four-component type too.
        if (!attributes_[n]) {
            Id type = format == VertexAttributeFormat::Float1   ? f32_
                      : format == VertexAttributeFormat::Float2 ? v2_
                      : format == VertexAttributeFormat::Float3 ? v3_
                                                                : v4_;
            attributes_[n] = b_.global_variable(type, spv::StorageClass::Input);
            b_.location(attributes_[n], n);
            b_.name(attributes_[n], fmt::format("attribute{}", n));
        }
        return {attributes_[n], format};
    }

    // Widens an attribute value to four components: missing y and z are 0.0, a missing w 1.0.
    Id extend_to_float4(Id value, VertexAttributeFormat format) {
        switch (format) {
            case VertexAttributeFormat::Float1:
                return b_.composite_construct(v4_, {value, zero_, zero_, one_});
            case VertexAttributeFormat::Float2:
                return b_.composite_construct(v4_, {b_.composite_extract(f32_, value, {0}),
                                                    b_.composite_extract(f32_, value, {1}), zero_, one_});
            case VertexAttributeFormat::Float3: return b_.composite_construct(v4_, {value, one_});
            case VertexAttributeFormat::Float4:
            case VertexAttributeFormat::Bytes4: return value;
        }
        return value;
    }

    // Does no range check of its own: load_register() rejects a direct number that is too high,
    // and load_source() clamps a computed one before calling.
    Id constant(Id index) { return b_.load(b_.access_chain(v4_, constants_, {b_.const_u32(0), index})); }

    // The four components of register n of a type, attributes widened.
    Id load_register(RegisterType type, uint32_t n) {
        switch (type) {
            case RegisterType::Attribute: {
                auto [var, format] = attribute(n);
                if (!var) return b_.const_null(v4_);
                return extend_to_float4(b_.load(var), format);
            }
            case RegisterType::Constant:
                if (n >= constant_count_)
                    return unimplemented(fmt::format("Constant register number {} out of range", n));
                return constant(b_.const_u32(n));
            case RegisterType::Temporary: {
                Id var = temporary(n);
                return var ? b_.load(var) : b_.const_null(v4_);
            }
            case RegisterType::Varying: {
                if (vertex_) {
                    Id var = varying_local(n);
                    return var ? b_.load(var) : b_.const_null(v4_);
                }
                if (n >= varying_inputs_.size())
                    return unimplemented(fmt::format("Varying register number {} out of range", n));
                // What the vertex program never writes reads as zero.
                if (!(linked_ >> n & 1)) return zero4_;
                // The input is declared only once the varying is known to be linked, so the module
                // never asks for a location that the mask says is not written. With linked_ at
                // binary 101, varying 1 reads zero and declares nothing, while varying 2 gets
                // location 2.
                if (!varying_inputs_[n]) {
                    varying_inputs_[n] = b_.global_variable(v4_, spv::StorageClass::Input);
                    b_.location(varying_inputs_[n], n);
                    b_.name(varying_inputs_[n], fmt::format("varying_{}", n));
                    used_varyings_ |= 1u << n;
                }
                return b_.load(varying_inputs_[n]);
            }
            default: return unimplemented(fmt::format("Unimplemented source reg type {}", debug_name(type)));
        }
    }

    // A source operand as `components` (3 or 4) values; `extra` is added to the
    // register number (the rows of a matrix).
    Id load_source(const SourceField& s, uint32_t components, uint32_t extra = 0) {
        Id value;
        // In indirect mode reg_num names the register holding the index, not the one being read.
        // The register read comes from the constant file, and other types are refused.
        if (s.indirect) {
            if (s.register_type != RegisterType::Constant)
                return unimplemented(fmt::format("Unimplemented register type in indirect mode {}",
                                                 debug_name(s.register_type)));
            Id scalar;
            // A Float1 attribute is loaded as a bare scalar, so it is used as the index directly,
            // with no widening and no index_select.
            if (s.index_type == RegisterType::Attribute && s.reg_num < 8 && formats_[s.reg_num] &&
                *formats_[s.reg_num] == VertexAttributeFormat::Float1) {
                scalar = b_.load(attribute(s.reg_num).first);
            } else {
                Id index = load_register(s.index_type, s.reg_num);
                scalar = b_.composite_extract(f32_, index, {s.index_select});
            }
            // The conversion drops the fraction, so an index of 2.9 selects 2 before the offset is
            // added.
            Id u = b_.unary(spv::Op::OpConvertFToU, u32_, scalar);
            // The matrix row is added before the clamp. An index of 5.0 with offset 3 and row 2
            // reads register 10; rows that would pass the end of the file all read its last
            // register.
            Id sum = b_.binary(spv::Op::OpIAdd, u32_, u, b_.const_u32(uint32_t(s.indirect_offset) + extra));
            // Reads past the file clamp to its last register.
            Id clamped = b_.ext(GLSLstd450UMin, u32_, {sum, b_.const_u32(constant_count_ - 1)});
            value = constant(clamped);
        } else {
            value = load_register(s.register_type, uint32_t(s.reg_num) + extra);
        }
        if (s.swizzle == IDENTITY_SWIZZLE && components == 4) return value;
        uint32_t selectors[4];
        // Component i comes from bits 2i and 2i+1. Swizzle 0x55 is 01 01 01 01, so each selector
        // is 1 and y is repeated. For three components the top pair is ignored.
        for (uint32_t i = 0; i < components; ++i) selectors[i] = (s.swizzle >> (2 * i)) & 3;
        return b_.vector_shuffle(components == 3 ? v3_ : v4_, value, value, std::span(selectors, components));
    }

    Id load_a(const Token& t, uint32_t components = 4) { return load_source(t.source1, components); }
    Id load_b(const Token& t, uint32_t components = 4) { return load_source(t.source2.source, components); }

    // Stores `value` (a scalar when components is 1) under the write mask.
    void store_dest(const DestField& d, Id value, uint32_t components) {
        // After a failed load the value is a placeholder that may have the wrong type, so nothing
        // is stored.
        if (error_) return;
        Id ptr = 0;
        switch (d.register_type) {
            case RegisterType::Temporary: ptr = temporary(d.reg_num); break;
            case RegisterType::Output:
                if (d.reg_num != 0) {
                    unimplemented(fmt::format("Output register number {} out of range", d.reg_num));
                    return;
                }
                ptr = dest_temp_;
                break;
            case RegisterType::Varying:
                if (!vertex_) {
                    unimplemented("Varying registers cannot be written in a fragment program");
                    return;
                }
                ptr = varying_local(d.reg_num);
                break;
            default: unimplemented("Unimplemented dest reg type: " + debug_string(d)); return;
        }
        if (!ptr) return;
        Mask mask = d.write_mask & MASK_ALL;
        // The register is resolved before this test, so an empty mask emits no store but a varying
        // named as destination still gets its output. written_varyings() ignores the mask too,
        // which keeps the two in agreement.
        if (mask == 0) return;
        if (mask == MASK_ALL && components == 4) {
            b_.store(ptr, value);
            return;
        }
        // A partial write keeps the unmasked components: the old value is loaded, the chosen ones
        // are replaced, and the whole vector goes back. A scalar is repeated, so a dot product
        // with mask bits 0 and 2 set puts the same number in x and z.
        Id current = b_.load(ptr);
        for (uint32_t i = 0; i < 4; ++i) {
            if (!(mask >> i & 1)) continue;
            Id part;
            if (components == 1) {
                part = value;
            } else if (i < components) {
                part = b_.composite_extract(f32_, value, {i});
            } else {
                unimplemented("A three-component result written with w in its write mask");
                return;
            }
            current = b_.composite_insert(v4_, part, current, {i});
        }
        b_.store(ptr, current);
    }

    Id glsl(GLSLstd450 op, Id type, std::initializer_list<Id> args) { return b_.ext(op, type, args); }

    Id compare(spv::Op op, const Token& t) {
        // Loaded into a local first because C++ leaves the evaluation order of arguments open;
        // nesting both loads in one call could change the order of emitted instructions between
        // compilers.
        Id a = load_a(t);
        Id c = b_.binary(op, bv4_, a, load_b(t));
        return b_.select(v4_, c, one4_, zero4_);
    }

    // The branch is taken only if the comparison holds in all four components. A swizzle that
    // repeats one component, such as 0x00, reduces it to a test of a single value.
    Id condition(spv::Op op, const Token& t) {
        Id a = load_a(t);
        return b_.unary(spv::Op::OpAll, bool_, b_.binary(op, bv4_, a, load_b(t)));
    }

    // Rows r_i = B's register type, registers reg_num + i, B's swizzle, each dotted with A.
    Id matrix(const Token& t, uint32_t rows, uint32_t components) {
        Id a = load_a(t, components);
        Id parts[4];
        for (uint32_t i = 0; i < rows; ++i)
            parts[i] = b_.binary(spv::Op::OpDot, f32_, a, load_source(t.source2.source, components, i));
        if (rows == 3) parts[3] = one_;
        return b_.composite_construct(v4_, std::span<const Id>(parts, 4));
    }

    // Only records the error; it can't leave the caller's case, so callers check error_ before
    // emitting anything that depends on the stage.
    void fragment_only(const Token& t) {
        if (vertex_)
            unimplemented(fmt::format("Opcode {} is not allowed in a vertex program", mnemonic(t.opcode)));
    }

    Id texture_sample(const Token& t) {
        const SamplerField& s = t.source2.sampler;
        if (s.reg_type != RegisterType::Sampler)
            return unimplemented("Invalid sample register type " + debug_string(s));
        // Besides guarding the arrays, this limit keeps the bindings apart: samplers take 2 to 9
        // and textures 10 to 17.
        if (s.reg_num >= 8)
            return unimplemented(fmt::format("Sampler register number {} out of range", s.reg_num));
        uint32_t n = s.reg_num;
        if (!textures_[n]) {
            dimensions_[n] = s.dimension;
            Id image = b_.type_image(f32_, s.dimension == Dimension::Cube ? spv::Dim::Cube : spv::Dim::Dim2D);
            textures_[n] = b_.global_variable(image, spv::StorageClass::UniformConstant);
            b_.name(textures_[n], fmt::format("texture{}", n));
            b_.bind(textures_[n], 0, 10 + n);
            samplers_[n] = b_.global_variable(b_.type_sampler(), spv::StorageClass::UniformConstant);
            b_.name(samplers_[n], fmt::format("sampler{}", n));
            b_.bind(samplers_[n], 0, 2 + n);
        }
        // Uses the dimension stored when the texture variable was created, so the coordinate width
        // fits the image type it was declared with: three components for a cube, otherwise two.
        bool cube = dimensions_[n] == Dimension::Cube;
        Id image = b_.pointee_of(textures_[n]);
        Id a = load_a(t);
        uint32_t selectors[] = {0, 1, 2};
        Id coord = b_.vector_shuffle(cube ? v3_ : v2_, a, a, std::span(selectors, cube ? 3 : 2));
        // Combined afresh for each sample, because SPIR-V requires an OpSampledImage result to be
        // used in the same block that produced it, and a later sample may sit in another branch.
        Id combined = b_.op(spv::Op::OpSampledImage, b_.type_sampled_image(image),
                            {b_.load(textures_[n]), b_.load(samplers_[n])});
        return b_.op(spv::Op::OpImageSampleImplicitLod, v4_, {combined, coord});
    }

    void translate(const Token& t) {
        using O = Opcode;
        auto unary = [&](GLSLstd450 op) { store_dest(t.dest, glsl(op, v4_, {load_a(t)}), 4); };
        // Source A is always loaded before source B.
        auto binary = [&](spv::Op op) {
            Id a = load_a(t);
            store_dest(t.dest, b_.binary(op, v4_, a, load_b(t)), 4);
        };
        auto binary_glsl = [&](GLSLstd450 op) {
            Id a = load_a(t);
            store_dest(t.dest, glsl(op, v4_, {a, load_b(t)}), 4);
        };
        // The result is a single float, so it is stored with a component count of 1 and repeated
        // into each masked component.
        auto dot = [&](uint32_t components) {
            Id a = load_a(t, components);
            store_dest(t.dest, b_.binary(spv::Op::OpDot, f32_, a, load_b(t, components)), 1);
        };
        switch (t.opcode) {
            case O::Mov: store_dest(t.dest, load_a(t), 4); break;
            case O::Add: binary(spv::Op::OpFAdd); break;
            case O::Sub: binary(spv::Op::OpFSub); break;
            case O::Mul: binary(spv::Op::OpFMul); break;
            case O::Div: binary(spv::Op::OpFDiv); break;
            case O::Rcp: store_dest(t.dest, b_.binary(spv::Op::OpFDiv, v4_, one4_, load_a(t)), 4); break;
            case O::Min: binary_glsl(GLSLstd450FMin); break;
            case O::Max: binary_glsl(GLSLstd450FMax); break;
            case O::Frc: unary(GLSLstd450Fract); break;
            case O::Sqt: unary(GLSLstd450Sqrt); break;
            case O::Rsq: unary(GLSLstd450InverseSqrt); break;
            case O::Pow: binary_glsl(GLSLstd450Pow); break;
            case O::Log: unary(GLSLstd450Log2); break;
            case O::Exp: unary(GLSLstd450Exp2); break;
            // Normalizes xyz only and stores three components, so a write mask that includes w is
            // refused by store_dest().
            case O::Nrm: store_dest(t.dest, glsl(GLSLstd450Normalize, v3_, {load_a(t, 3)}), 3); break;
            case O::Sin: unary(GLSLstd450Sin); break;
            case O::Cos: unary(GLSLstd450Cos); break;
            case O::Crs: {
                Id a = load_a(t, 3);
                Id c = glsl(GLSLstd450Cross, v3_, {a, load_b(t, 3)});
                // Unlike nrm, the cross product is padded with w = 1 and stored as four
                // components, so a mask that includes w is accepted.
                store_dest(t.dest, b_.composite_construct(v4_, {c, one_}), 4);
                break;
            }
            case O::Dp3: dot(3); break;
            case O::Dp4: dot(4); break;
            case O::Abs: unary(GLSLstd450FAbs); break;
            case O::Neg: store_dest(t.dest, b_.unary(spv::Op::OpFNegate, v4_, load_a(t)), 4); break;
            case O::Sat:
                store_dest(t.dest, glsl(GLSLstd450FClamp, v4_, {load_a(t), zero4_, one4_}), 4);
                break;
            // The arguments are rows, then components per row: m33 and m34 both use three rows,
            // but m34 dots all four components of A, so a translation held in w of each row takes
            // effect.
            case O::M33: store_dest(t.dest, matrix(t, 3, 3), 4); break;
            case O::M44: store_dest(t.dest, matrix(t, 4, 4), 4); break;
            case O::M34: store_dest(t.dest, matrix(t, 3, 4), 4); break;
            case O::Ddx:
            case O::Ddy:
                // Derivatives need neighbouring fragments, which a vertex program does not have.
                fragment_only(t);
                if (error_) return;
                store_dest(t.dest,
                           b_.unary(t.opcode == O::Ddx ? spv::Op::OpDPdx : spv::Op::OpDPdy, v4_, load_a(t)),
                           4);
                break;
            case O::Sge: store_dest(t.dest, compare(spv::Op::OpFOrdGreaterThanEqual, t), 4); break;
            case O::Slt: store_dest(t.dest, compare(spv::Op::OpFOrdLessThan, t), 4); break;
            case O::Seq: store_dest(t.dest, compare(spv::Op::OpFOrdEqual, t), 4); break;
            // Unordered, so a NaN operand counts as different and gives 1, while seq gives 0 for
            // it. The two results are therefore complementary in each component.
            case O::Sne: store_dest(t.dest, compare(spv::Op::OpFUnordNotEqual, t), 4); break;
            case O::Ife:
            case O::Ine:
            case O::Ifg:
            case O::Ifl: {
                spv::Op op = t.opcode == O::Ife   ? spv::Op::OpFOrdEqual
                             : t.opcode == O::Ine ? spv::Op::OpFUnordNotEqual
                             : t.opcode == O::Ifg ? spv::Op::OpFOrdGreaterThan
                                                  : spv::Op::OpFOrdLessThan;
                Id c = condition(op, t);
                // Checked before the construct is opened, so no branch is ever built on a
                // placeholder condition.
                if (error_) return;
                ifs_.push_back(b_.begin_if(c));
                break;
            }
            case O::Els:
                if (ifs_.empty()) {
                    unimplemented("Els opcode without matching 'if'");
                } else if (ifs_.back().else_begun) {
                    unimplemented("Multiple' els' opcodes for single 'if' opcode");
                } else {
                    // The entry stays on the stack, since the matching eif still has to close it.
                    b_.begin_else(ifs_.back());
                }
                break;
            case O::Eif:
                if (ifs_.empty()) {
                    unimplemented("Eif opcode without matching 'if': Normal");
                } else {
                    // Closes the innermost open if, whether or not it had an els; the stack is
                    // what makes nesting work.
                    b_.end_if(ifs_.back());
                    ifs_.pop_back();
                }
                break;
            case O::Kil: {
                fragment_only(t);
                uint8_t sw = t.source1.swizzle;
                // These four values repeat x, y, z or w into every component, so after the swizzle
                // component 0 holds the tested value. With 0x55 that is y. A mixed swizzle would
                // leave it unclear which component decides.
                if (sw != 0x00 && sw != 0x55 && sw != 0xAA && sw != 0xFF) {
                    unimplemented(fmt::format(
                        "Kil op with source swizzle involving multiple distinct components: {}", sw));
                    return;
                }
                if (error_) return;
                Id x = b_.composite_extract(f32_, load_a(t), {0});
                // Strictly below zero: 0.0 does not discard the fragment, and neither does NaN,
                // because the comparison is ordered.
                Id below = b_.binary(spv::Op::OpFOrdLessThan, bool_, x, zero_);
                if (error_) return;
                // The discard ends its block, so it gets a conditional of its own, and end_if()
                // gives the following tokens a block to continue in.
                auto construct = b_.begin_if(below);
                b_.kill();
                b_.end_if(construct);
                break;
            }
            case O::Tex:
                // Sampling picks its mip level from implicit derivatives, which exist only in the
                // fragment stage.
                fragment_only(t);
                if (error_) return;
                store_dest(t.dest, texture_sample(t), 4);
                break;
        }
    }

    void finish() {
        // An if left open would leave the function without a complete control flow structure, so
        // this is an error rather than something closed silently.
        if (!ifs_.empty()) {
            unimplemented(fmt::format("Unfinished if statement: IfElse {{ in_after_if: {} }}",
                                      !ifs_.back().else_begun));
            return;
        }
        // The copies must come before the return, which terminates the block. Every varying
        // touched in a vertex program is copied; for a fragment program the list is empty.
        b_.store(output_, b_.load(dest_temp_));
        for (auto [n, out] : varying_outputs_) b_.store(out, b_.load(varying_locals_[n]));
        b_.return_void();
        b_.end_function();
        b_.entry_point(vertex_ ? spv::ExecutionModel::Vertex : spv::ExecutionModel::Fragment, fn_, "main");
        // Vulkan requires this origin mode on fragment entry points.
        if (!vertex_) b_.execution_mode(fn_, spv::ExecutionMode::OriginUpperLeft);
    }

    const AgalProgram& program_;
    const AttributeFormats& formats_;
    uint32_t linked_;
    bool vertex_;
    ModuleBuilder b_;
    std::optional<ShaderBuildError> error_;

    // Ids filled in by declare() and then left alone; 0 stands for no id here and in the tables
    // below.
    Id f32_ = 0, u32_ = 0, v2_ = 0, v3_ = 0, v4_ = 0, bool_ = 0, bv4_ = 0;
    Id zero_ = 0, one_ = 0, zero4_ = 0, one4_ = 0;
    Id constants_ = 0, output_ = 0, fn_ = 0, dest_temp_ = 0;
    uint32_t constant_count_ = 0;
    std::vector<Id> temporaries_;
    std::array<Id, 8> attributes_{};
    // A vertex program uses the locals and a fragment program the inputs. The shared size of 10 is
    // the varying limit that both paths check.
    std::array<Id, 10> varying_locals_{}, varying_inputs_{};
    std::vector<std::pair<uint32_t, Id>> varying_outputs_;
    std::array<Id, 8> textures_{}, samplers_{};
    std::array<Dimension, 8> dimensions_{};
    // Open ifs, innermost last; it must be empty when finish() runs.
    std::vector<ModuleBuilder::If> ifs_;
    // Bit n is set when varying n gets an output in a vertex program or an input in a fragment
    // program. It is returned along with the words.
    uint32_t used_varyings_ = 0;
};

}  // namespace

// The text field appears only for Unimplemented and the nested AGAL error only for Agal. The
// return after the switch covers a kind outside the enum.
std::string debug_string(const ShaderBuildError& e) {
    switch (e.kind) {
        case ShaderBuildError::Kind::Agal: return "Agal(" + debug_string(e.agal) + ")";
        case ShaderBuildError::Kind::MissingVertexAttributeData: return "MissingVertexAttributeData";
        case ShaderBuildError::Kind::Unimplemented: return "Unimplemented(\"" + e.text + "\")";
    }
    return "Unimplemented";
}

// vertex_varyings matters only for a fragment program, where bit n says that varying n is
// supplied; for a vertex program it has no effect.
std::expected<ShaderModuleWords, ShaderBuildError> AgalShaderBuilder::build_module(
    const AgalProgram& program, const AttributeFormats& formats, uint32_t vertex_varyings) {
    return Translator(program, formats, vertex_varyings).run();
}

// Finds the varyings a vertex program writes without building a module. Writes to varyings 0 and 3
// give binary 1001, which is 9. Writes inside an if count as well, whether or not the branch would
// run.
uint32_t written_varyings(const AgalProgram& vertex_program) {
    uint32_t bits = 0;
    for (const Token& t : vertex_program.tokens) {
        // These opcodes produce no result, so their dest field is not a write. The continue moves
        // on to the next token, not just out of the switch.
        switch (t.opcode) {
            case Opcode::Ife:
            case Opcode::Ine:
            case Opcode::Ifg:
            case Opcode::Ifl:
            case Opcode::Els:
            case Opcode::Eif:
            case Opcode::Kil: continue;
            default: break;
        }
        // The bound keeps the shift within 32 bits. It is looser than the translator's limit of
        // 10, so a number from 10 to 31 sets a bit here but fails when the module is built.
        if (t.dest.register_type == RegisterType::Varying && t.dest.reg_num < 32)
            bits |= 1u << t.dest.reg_num;
    }
    return bits;
}

}  // namespace vindle::render::agal
