// The Stage3D natives called as scripts call them, on a renderer context that
// records every command: what each native sends (argument conversion, the
// counts and byte layouts it computes), its argument errors, and the script
// errors an AGAL refusal becomes.

#include <gtest/gtest.h>

#if __has_include("core/avm2/globals/layout.gen.h")
// The generated header is probed for, not included. Its presence selects the real tests, its
// absence the one skipped test at the end, so a build without the class library still compiles and
// says why nothing ran.
#define VINDLE_STAGE3D_LIBRARY_BUILT 1
#else
#define VINDLE_STAGE3D_LIBRARY_BUILT 0
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/stage3d_objects.hpp"
#include "core/avm2/object/vector_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "render/backend.hpp"

namespace vindle::avm2 {
namespace {

#if VINDLE_STAGE3D_LIBRARY_BUILT

using render::Context3DCommandKind;

// A command as the context saw it, with the borrowed data copied.
struct Sent {
    // The command's own `bytes` and `values` views are emptied when it is recorded; tests read the
    // payload from the two vectors below.
    render::Context3DCommand command;
    std::vector<uint8_t> bytes;
    std::vector<float> values;
};

// Carries a size and no pixels, so a test can ask for very large textures at no cost in memory.
class FakeTexture final : public render::Texture {
public:
    // `live`, when given, counts the textures not yet released.
    FakeTexture(uint32_t w, uint32_t h, int* live = nullptr) : w_(w), h_(h), live_(live) {
        // The constructor adds one and the destructor takes it away, so the counter must outlive
        // every texture made with it.
        if (live_) ++*live_;
    }
    ~FakeTexture() override {
        if (live_) --*live_;
    }
    uint32_t width() const override { return w_; }
    uint32_t height() const override { return h_; }

private:
    uint32_t w_, h_;
    int* live_;
};

// Stands in for a renderer: creation calls hand back empty objects, and commands are appended to a
// vector the test owns. Creations leave no entry in that vector, so the tests count commands
// alone.
class RecordingContext final : public render::Context3D {
public:
    RecordingContext(std::vector<Sent>* sent, std::optional<render::agal::AgalError> refusal,
                     int* live_textures = nullptr)
        : sent_(sent), refusal_(refusal), live_textures_(live_textures) {}
    render::Context3DProfile profile() const override { return render::Context3DProfile::Standard; }
    bool is_lost() const override { return false; }
    // There is no bitmap to hand out, so a path that tries to draw the context ends in fatal()
    // instead of going on with a made-up handle.
    render::BitmapHandle bitmap_handle() const override { fatal("the test context is never drawn"); }
    std::optional<render::BitmapHandle> back_buffer_handle() const override { return std::nullopt; }
    std::optional<std::pair<uint32_t, uint32_t>> back_buffer_size() const override { return std::nullopt; }
    bool buffers_cleared() const override { return false; }
    bool should_render() const override { return false; }
    std::unique_ptr<render::IndexBuffer> create_index_buffer(render::Context3DBufferUsage,
                                                             uint32_t) override {
        // An empty buffer object is enough, since the tests check what an upload sends and never
        // what a buffer holds.
        return std::make_unique<render::IndexBuffer>();
    }
    std::shared_ptr<render::VertexBuffer> create_vertex_buffer(render::Context3DBufferUsage, uint32_t,
                                                               uint8_t) override {
        return std::make_shared<render::VertexBuffer>();
    }
    std::expected<std::shared_ptr<render::Texture>, render::Error> create_texture(
        uint32_t width, uint32_t height, render::Context3DTextureFormat, render::TextureOptions) override {
        return std::make_shared<FakeTexture>(width, height, live_textures_);
    }
    std::expected<std::shared_ptr<render::Texture>, render::Error> create_cube_texture(
        uint32_t size, render::Context3DTextureFormat, render::TextureOptions) override {
        // A cube has one edge length, which serves as both width and height of the fake.
        return std::make_shared<FakeTexture>(size, size, live_textures_);
    }
    std::expected<void, render::agal::AgalError> upload_shaders(render::ShaderModuleCell& cell,
                                                                std::span<const uint8_t>,
                                                                std::span<const uint8_t>) override {
        // A refusal returns before the cell is touched, so the cell keeps what it had. On success
        // the cell gets an empty program, and that is what lets a later setProgram send a non-null
        // one. The bytecode is not looked at, so tests may pass any bytes.
        if (refusal_) return std::unexpected(*refusal_);
        cell.program = std::make_shared<render::ShaderProgram>();
        return {};
    }
    void process_command(render::Context3DCommand& command) override {
        // The command only borrows its bytes and values, and the caller may reuse or free them
        // once this returns. They are copied into vectors here, while they are still valid.
        Sent s{command,
               {command.bytes.begin(), command.bytes.end()},
               {command.values.begin(), command.values.end()}};
        // The copied command still points at the caller's data, so both views are emptied; a test
        // that read them by mistake would find nothing rather than stale memory.
        s.command.bytes = {};
        s.command.values = {};
        sent_->push_back(std::move(s));
    }
    void present() override {}

private:
    // Borrowed: the vector must stay alive for as long as commands can reach this context.
    std::vector<Sent>* sent_;
    // Fixed at construction, so each refusal to be tested needs a context of its own.
    std::optional<render::agal::AgalError> refusal_;
    int* live_textures_;
};

class Stage3DTest : public ::testing::Test {
protected:
    Stage3DTest() : arena_([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); }) {}

    // Runs `f` inside one mutation of the arena, with an activation that lives only for that call.
    // A test may call it more than once; the arena and its root carry over between calls, values
    // held by `f` do not.
    template <class F>
    void run(F&& f) {
        arena_.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
            // The builder belongs to the fixture and the root holds just a pointer to it, so it is
            // set before any script code can raise an error.
            root.avm2->error_builder = &errors_;
            Activation act = Activation::from_nothing(*root.avm2, mc);
            // The class library is loaded by the first run only; later runs find class_class set
            // and skip it.
            if (!root.avm2->class_class) Avm2::load_player_globals(act);
            f(act);
        });
    }

    // Declared before the arena, and so destroyed after it: contexts still held by the arena point
    // at this vector.
    std::vector<Sent> sent_;
    testing::PlainErrorBuilder errors_;
    gc::Arena<testing::TestRoot> arena_;
};

// Shorthand for building script values and calling methods by name. It holds a reference to the
// activation, so it must not be kept past the `run` callback it was made in.
struct Stage3dScript {
    Activation& act;

    Multiname name(std::string_view n) const {
        return Multiname::new_qname(act.avm2().namespaces.public_vm_internal(),
                                    act.strings().intern_static(n));
    }
    Value str(std::string_view s) const { return Value::string(act.strings().intern_static(s)); }
    // For calls that should succeed. A thrown error is recorded as a test failure with its text,
    // and undefined is returned so the test goes on; checks further down may then fail as a
    // consequence.
    Value call(const Value& v, std::string_view method, std::vector<Value> args = {}) const {
        auto r = call_property(act, v, name(method), args);
        if (!r) ADD_FAILURE() << method << ": " << r.error().to_string(act);
        return r ? *r : Value::undefined();
    }
    // The error of a failing call: its id and message; id 0 when the call succeeds.
    std::pair<uint32_t, std::string> error(const Value& v, std::string_view method,
                                           std::vector<Value> args) const {
        auto r = call_property(act, v, name(method), args);
        if (r) return {0, ""};
        // A thrown value need not be an error object. Id 1 marks that case, so it is not mistaken
        // for success (0), and the debug string shows what was thrown.
        const auto* o = r.error().record().object.as<ErrorObjectData>();
        if (o == nullptr) return {1, r.error().debug_string()};
        return {o->error_id(), o->message().to_utf8()};
    }
    // The empty Object() means that no Stage3D owns this context. ProfileAndDispose builds its
    // context by hand because it needs an owner.
    Value context(std::vector<Sent>& sent,
                  std::optional<render::agal::AgalError> refusal = std::nullopt) const {
        return Value::object(
            Context3DObject::create(act, std::make_unique<RecordingContext>(&sent, refusal), Object()));
    }
    Value numbers(const std::vector<double>& values) const {
        std::vector<Value> v;
        for (double d : values) v.push_back(Value::number(d));
        auto made =
            vector_from_vector(act, VectorStorage::from_values(v, act.avm2().class_defs().number, false));
        return made ? Value::object(*made) : Value::undefined();
    }
    // The elements are handed over as Number values under the uint class, so a list such as {0, 1,
    // 70000, 3} can be written as plain doubles.
    Value uints(const std::vector<double>& values) const {
        std::vector<Value> v;
        for (double d : values) v.push_back(Value::number(d));
        auto made =
            vector_from_vector(act, VectorStorage::from_values(v, act.avm2().class_defs().uint, false));
        return made ? Value::object(*made) : Value::undefined();
    }
    Value bytes(const std::vector<uint8_t>& b) const {
        return Value::object(
            ByteArrayObject::from_storage(act, common::ByteArrayStorage::from_vec(b, lso::AMFVersion::AMF3)));
    }
    Value rectangle(double x, double y, double w, double h) const {
        auto r = act.avm2().classes().rectangle.construct_with_args(
            act, std::vector<Value>{Value::number(x), Value::number(y), Value::number(w), Value::number(h)});
        return r ? *r : Value::undefined();
    }
    // Goes through the Matrix3D constructor with a Vector of numbers, as a script would, so the
    // raw order is the one scripts see.
    Value matrix(const std::vector<double>& raw) const {
        auto r = act.avm2().classes().matrix3d.construct_with_args(act, std::vector<Value>{numbers(raw)});
        return r ? *r : Value::undefined();
    }
};

// `num` gives a Number and `integer` an int, which lets a test choose the type a native has to
// convert from.
Value num(double d) { return Value::number(d); }
Value integer(int32_t i) { return Value::integer(i); }

TEST_F(Stage3DTest, RenderStateCommandsCarryTheConvertedArguments) {
    run([&](Activation& act) {
        Stage3dScript s{act};
        Value c = s.context(sent_);
        s.call(c, "setScissorRectangle", {s.rectangle(1.5, 2, 10, 10)});
        s.call(c, "setScissorRectangle", {Value::null()});
        s.call(c, "setStencilReferenceValue", {num(300)});
        s.call(c, "setSamplerStateAt", {integer(3), s.str("repeat"), s.str("linear"), s.str("miplinear")});
        s.call(c, "clear", {num(2), num(-1), num(0.5)});
        s.call(c, "configureBackBuffer",
               {integer(800), integer(600), integer(4), Value::boolean(true), Value::boolean(true)});
        s.call(c, "setStencilActions", {s.str("front"), s.str("less")});
        // Seven calls give seven commands in call order, and the checks below index by that order.
        // ASSERT is needed here because a shorter list would be read past its end.
        ASSERT_EQ(sent_.size(), 7u);
        const auto& scissor = sent_[0].command.scissor;
        ASSERT_TRUE(scissor.has_value());
        // Edges are in twips, 20 to the pixel, in the order left, right, top, bottom: 1.5 * 20 =
        // 30, (1.5 + 10) * 20 = 230, 2 * 20 = 40 and (2 + 10) * 20 = 240. The half pixel survives.
        EXPECT_EQ(*scissor, (render::ScissorTwips{30, 230, 40, 240}));
        // A null rectangle still sends a command, one without a scissor, which is how clipping is
        // turned off.
        EXPECT_FALSE(sent_[1].command.scissor.has_value());
        // 300 does not fit in a byte, yet the reference is sent as given. The two masks were left
        // out of the call and default to 255.
        EXPECT_EQ(sent_[2].command.reference, 300u);
        EXPECT_EQ(sent_[2].command.read_mask, 255u);
        EXPECT_EQ(sent_[2].command.write_mask, 255u);
        EXPECT_EQ(sent_[3].command.index, 3u);
        EXPECT_EQ(sent_[3].command.wrap, 2);
        EXPECT_EQ(sent_[3].command.filter, 4);
        // Colours are not clamped to 0..1: red stays 2 and green stays -1. Only three arguments
        // were passed, so alpha and depth default to 1 and the mask to all bits set.
        const auto& clear = sent_[4].command;
        EXPECT_EQ(clear.red, 2.0);
        EXPECT_EQ(clear.green, -1.0);
        EXPECT_EQ(clear.alpha, 1.0);
        EXPECT_EQ(clear.depth, 1.0);
        EXPECT_EQ(clear.mask, 0xFFFFFFFFu);
        // The fifth argument of the call is the best-resolution flag. The browser-zoom flag was
        // not passed and comes out false.
        const auto& back = sent_[5].command;
        EXPECT_EQ(back.kind, Context3DCommandKind::ConfigureBackBuffer);
        EXPECT_EQ(back.width, 800u);
        EXPECT_EQ(back.anti_alias, 4u);
        EXPECT_TRUE(back.wants_best_resolution);
        EXPECT_FALSE(back.wants_best_resolution_on_browser_zoom);
        EXPECT_EQ(sent_[6].command.face, render::Context3DTriangleFace::Front);
        EXPECT_EQ(sent_[6].command.compare, render::Context3DCompareMode::Less);
        // Only the face and the compare mode were passed, so this action shows the default, keep.
        EXPECT_EQ(sent_[6].command.action_on_depth_pass_stencil_fail, render::Context3DStencilAction::Keep);
    });
}

// The calls share one context, so a command sent by a call that then failed would still be found
// by the check after the loop.
TEST_F(Stage3DTest, ArgumentErrorsSendNothing) {
    run([&](Activation& act) {
        Stage3dScript s{act};
        Value c = s.context(sent_);
        struct Case {
            std::string_view method;
            std::vector<Value> args;
            // 2007 is expected for a null argument and 2008 for a string that is not one of the
            // accepted words. The 36xx ids concern sizes.
            uint32_t id;
            std::string_view in_message;
        };
        // Names are matched by exact case, so "One", "Less", "BGRA" and "Vertex" are refused. A
        // register holds four floats: two registers need 8 numbers, and 7 are too few; they also
        // need 32 bytes, and 17 bytes from offset 1 leave only 16. A negative offset is refused
        // even when no registers are asked for.
        const std::vector<Case> cases = {
            {"setBlendFactors", {s.str("one"), Value::null()}, 2007, "destinationFactor"},
            {"setBlendFactors", {s.str("One"), s.str("zero")}, 2008, "sourceFactor"},
            {"setDepthTest", {Value::boolean(true), s.str("Less")}, 2008, "passCompareMode"},
            {"setCulling", {Value::null()}, 2007, "triangleFaceToCull"},
            {"setStencilActions",
             {s.str("front"), s.str("always"), s.str("keep"), s.str("keep"), s.str("bogus")},
             2008,
             "actionOnDepthPassStencilFail"},
            {"setSamplerStateAt",
             {integer(0), s.str("repeat"), s.str("bilinear"), s.str("mipnone")},
             2008,
             "filter"},
            {"setSamplerStateAt",
             {integer(0), Value::null(), s.str("linear"), s.str("mipnone")},
             2007,
             "wrap"},
            {"setSamplerStateAt",
             {integer(0), s.str("clamp"), s.str("linear"), Value::null()},
             2007,
             "mipfilter"},
            {"createIndexBuffer", {integer(0)}, 3671, "zero size"},
            {"createVertexBuffer", {integer(3), integer(0)}, 3671, "zero size"},
            {"createVertexBuffer", {integer(3), integer(65)}, 3670, "too big"},
            {"createTexture",
             {integer(2), integer(2), Value::null(), Value::boolean(false)},
             2007,
             "textureFormat"},
            {"createTexture",
             {integer(2), integer(2), s.str("BGRA"), Value::boolean(false)},
             2008,
             "textureFormat"},
            {"setProgramConstantsFromVector",
             {s.str("vertex"), integer(0), s.numbers({0, 1, 2, 3, 4, 5, 6}), integer(2)},
             3669,
             "Bad input size"},
            {"setProgramConstantsFromVector",
             {s.str("Vertex"), integer(0), s.numbers({})},
             2008,
             "programType"},
            {"setProgramConstantsFromByteArray",
             {s.str("fragment"), integer(0), integer(1), s.bytes(std::vector<uint8_t>(17)), integer(2)},
             3669,
             "Bad input size"},
            {"setProgramConstantsFromByteArray",
             {s.str("fragment"), integer(0), integer(-1), s.bytes(std::vector<uint8_t>(64)), integer(0)},
             3669,
             "Bad input size"},
            {"setProgramConstantsFromMatrix", {s.str("vertex"), integer(0), Value::null()}, 2007, "matrix"},
            {"drawTriangles", {Value::null()}, 2007, "indexBuffer"},
            {"drawToBitmapData", {Value::null()}, 2007, "destination"},
            {"setRenderToTexture", {Value::null()}, 2007, "texture"},
        };
        for (const Case& k : cases) {
            // A call that wrongly succeeds gives id 0, which matches no case in the table, so it
            // fails here and does not pass unnoticed.
            const auto [id, message] = s.error(c, k.method, k.args);
            EXPECT_EQ(id, k.id) << k.method << " " << message;
            EXPECT_NE(message.find(k.in_message), std::string::npos) << k.method << ": " << message;
        }
        EXPECT_TRUE(sent_.empty()) << sent_.size() << " commands sent";
        // A null stream takes no format, however bad.
        s.call(c, "setVertexBufferAt", {integer(0), Value::null(), integer(0), s.str("bogus")});
        ASSERT_EQ(sent_.size(), 1u);
        EXPECT_FALSE(sent_[0].command.vertex_buffer);
        // With a real buffer the format does matter, and a null one gives 2008 here, not the 2007
        // that null strings give in the table above.
        Value vb = s.call(c, "createVertexBuffer", {integer(3), integer(4)});
        EXPECT_EQ(s.error(c, "setVertexBufferAt", {integer(0), vb, integer(0), Value::null()}).first, 2008u);
    });
}

TEST_F(Stage3DTest, SurfaceSelectorsFollowTheTextureClass) {
    run([&](Activation& act) {
        Stage3dScript s{act};
        Value c = s.context(sent_);
        Value cube = s.call(c, "createCubeTexture", {integer(16), s.str("bgra"), Value::boolean(true)});
        Value flat =
            s.call(c, "createTexture", {integer(16), integer(16), s.str("bgra"), Value::boolean(true)});
        Value rect = s.call(c, "createRectangleTexture",
                            {integer(16), integer(8), s.str("bgra"), Value::boolean(true)});
        // The last argument selects the surface. A cube takes 0 to 5, one for each face, so 5
        // passes and 6 is refused; flat and rectangle textures already refuse 1. Each class has
        // its own error id.
        EXPECT_EQ(
            s.error(c, "setRenderToTexture", {cube, Value::boolean(false), integer(0), integer(5)}).first,
            0u);
        EXPECT_EQ(
            s.error(c, "setRenderToTexture", {cube, Value::boolean(false), integer(0), integer(6)}).first,
            3772u);
        EXPECT_EQ(
            s.error(c, "setRenderToTexture", {flat, Value::boolean(false), integer(0), integer(1)}).first,
            3771u);
        EXPECT_EQ(
            s.error(c, "setRenderToTexture", {rect, Value::boolean(false), integer(0), integer(1)}).first,
            3773u);
        // Of the four calls only the accepted one reached the context.
        ASSERT_EQ(sent_.size(), 1u);
        EXPECT_EQ(sent_[0].command.surface_selector, 5u);
        s.call(c, "setTextureAt", {integer(0), cube});
        s.call(c, "setTextureAt", {integer(1), flat});
        s.call(c, "setTextureAt", {integer(0), Value::null()});
        ASSERT_EQ(sent_.size(), 4u);
        // The cube flag follows the class of the texture passed to setTextureAt. A null texture
        // also sends a command, one that empties the slot.
        EXPECT_TRUE(sent_[1].command.cube);
        EXPECT_TRUE(sent_[1].command.texture);
        EXPECT_FALSE(sent_[2].command.cube);
        EXPECT_FALSE(sent_[3].command.texture);
    });
}

TEST_F(Stage3DTest, IndexCountsAndUploads) {
    run([&](Activation& act) {
        Stage3dScript s{act};
        Value c = s.context(sent_);
        // The vector upload below asks for ten indices from a vector of four: the four are sent,
        // with no error.
        Value ib = s.call(c, "createIndexBuffer", {integer(16)});
        // Four indices of ten uploaded; 70000 keeps its low 16 bits (4464).
        s.call(ib, "uploadFromVector", {s.uints({0, 1, 70000, 3}), integer(2), integer(10)});
        s.call(c, "drawTriangles", {ib});
        // One triangle starting at index 3; the first index goes out as given, not multiplied by
        // three.
        s.call(c, "drawTriangles", {ib, integer(3), integer(1)});
        // Three indices of 2 bytes from offset 2 need 8 bytes, and there are 7. The call fails
        // with 2030 and sends nothing, which the count of five commands below confirms.
        EXPECT_EQ(s.error(ib, "uploadFromByteArray",
                          {s.bytes({1, 2, 3, 4, 5, 6, 7}), integer(2), integer(0), integer(3)})
                      .first,
                  2030u);
        // Eight bytes are exactly enough: offset 2 plus 3 * 2. Bytes 3 to 8 are sent, to start at
        // index 5.
        s.call(ib, "uploadFromByteArray",
               {s.bytes({1, 2, 3, 4, 5, 6, 7, 8}), integer(2), integer(5), integer(3)});
        s.call(c, "drawTriangles", {ib});
        ASSERT_EQ(sent_.size(), 5u);
        EXPECT_EQ(sent_[0].command.start, 2u);
        // Two bytes per index, low byte first: 4464 is 0x1170, so it is sent as 0x70, 0x11.
        EXPECT_EQ(sent_[0].bytes, (std::vector<uint8_t>{0, 0, 1, 0, 0x70, 0x11, 3, 0}));
        // With no count given, the draw uses the count asked for at upload, not the four indices
        // that were there: 10 / 3 gives 3 whole triangles.
        EXPECT_EQ(sent_[1].command.num_triangles, 3u);
        EXPECT_EQ(sent_[1].command.first_index, 0u);
        EXPECT_EQ(sent_[2].command.num_triangles, 1u);
        EXPECT_EQ(sent_[2].command.first_index, 3u);
        EXPECT_EQ(sent_[3].command.start, 5u);
        EXPECT_EQ(sent_[3].bytes, (std::vector<uint8_t>{3, 4, 5, 6, 7, 8}));
        // A byte upload leaves the count of the vector upload.
        EXPECT_EQ(sent_[4].command.num_triangles, 3u);
    });
}

TEST_F(Stage3DTest, VertexUploadsTakeWhatThereIs) {
    run([&](Activation& act) {
        Stage3dScript s{act};
        Value c = s.context(sent_);
        // Four vertices of two 32-bit values each, which makes 8 bytes per vertex in the sums
        // below.
        Value vb = s.call(c, "createVertexBuffer", {integer(4), integer(2)});
        // Three vertices would take 6 numbers, but the vector has 3, so 3 floats (12 bytes) are
        // sent, to start at vertex 1.
        s.call(vb, "uploadFromVector", {s.numbers({1.5, -2, 0.1}), integer(1), integer(3)});
        // Byte arrays are held to the full size: two vertices need 16 bytes, and 15 give error
        // 2030 with nothing sent.
        EXPECT_EQ(s.error(vb, "uploadFromByteArray",
                          {s.bytes(std::vector<uint8_t>(15)), integer(0), integer(0), integer(2)})
                      .first,
                  2030u);
        // Offset 4 plus 16 bytes uses up the 20 exactly.
        s.call(vb, "uploadFromByteArray",
               {s.bytes(std::vector<uint8_t>(20)), integer(4), integer(0), integer(2)});
        s.call(c, "setVertexBufferAt", {integer(2), vb, integer(1), s.str("bytes4")});
        ASSERT_EQ(sent_.size(), 3u);
        EXPECT_EQ(sent_[0].command.data32_per_vertex, 2);
        EXPECT_EQ(sent_[0].command.start, 1u);
        ASSERT_EQ(sent_[0].bytes.size(), 12u);
        float f[3];
        // The payload is raw bytes, so the floats are copied out; reading them through a cast
        // pointer would break the aliasing rules.
        std::memcpy(f, sent_[0].bytes.data(), 12);
        EXPECT_EQ(f[0], 1.5f);
        EXPECT_EQ(f[1], -2.0f);
        // The script's double 0.1 was narrowed to a float, hence the comparison with 0.1f and not
        // 0.1.
        EXPECT_EQ(f[2], 0.1f);
        EXPECT_EQ(sent_[1].bytes.size(), 16u);
        EXPECT_EQ(sent_[2].command.index, 2u);
        EXPECT_EQ(sent_[2].command.buffer_offset, 1u);
        EXPECT_EQ(sent_[2].command.format, render::VertexAttributeFormat::Bytes4);
        EXPECT_TRUE(sent_[2].command.vertex_buffer);
    });
}

TEST_F(Stage3DTest, ProgramConstants) {
    run([&](Activation& act) {
        Stage3dScript s{act};
        Value c = s.context(sent_);
        std::vector<double> raw;
        // Values 1 to 16 in raw order, so a number found in a command tells which raw position it
        // came from: raw[i] is i + 1.
        for (int i = 0; i < 16; ++i) raw.push_back(i + 1);
        Value m = s.matrix(raw);
        s.call(c, "setProgramConstantsFromMatrix", {s.str("vertex"), integer(4), m, Value::boolean(true)});
        s.call(c, "setProgramConstantsFromMatrix", {s.str("fragment"), integer(0), m});
        s.call(c, "setProgramConstantsFromVector",
               {s.str("vertex"), integer(1), s.numbers({0, 1, 2, 3, 4, 5, 6})});
        // 1.0f and 2.0f little-endian after two bytes of offset; the endian setting is not read.
        s.call(c, "setProgramConstantsFromByteArray",
               {s.str("fragment"), integer(2), integer(1),
                s.bytes({9, 9, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0}), integer(2)});
        ASSERT_EQ(sent_.size(), 4u);
        EXPECT_EQ(sent_[0].command.first_register, 4u);
        ASSERT_EQ(sent_[0].values.size(), 16u);
        // Sent with the transpose flag: raw[1], which is 2, lands at index 4, and raw[4], which is
        // 5, lands at index 1.
        EXPECT_EQ(sent_[0].values[4], 2.0f);
        EXPECT_EQ(sent_[0].values[1], 5.0f);
        EXPECT_EQ(sent_[1].command.program_type, render::ProgramType::Fragment);
        // Without the flag the raw order is kept, so index 1 still holds 2.
        EXPECT_EQ(sent_[1].values[1], 2.0f);
        // With no register count given, all seven numbers go out, although they do not fill two
        // registers. The same seven with an explicit count of 2 are an error in the argument
        // table.
        EXPECT_EQ(sent_[2].values.size(), 7u);
        EXPECT_EQ(sent_[3].command.first_register, 2u);
        // One register takes 16 bytes, and offset 2 plus 16 uses up the 18 given. The 9s before
        // the offset must not show up here.
        EXPECT_EQ(sent_[3].values, (std::vector<float>{1.0f, 2.0f, 0.0f, 0.0f}));
    });
}

TEST_F(Stage3DTest, TextureUploads) {
    run([&](Activation& act) {
        Stage3dScript s{act};
        Value c = s.context(sent_);
        Value t = s.call(c, "createTexture", {integer(2), integer(2), s.str("bgra"), Value::boolean(false)});
        // A 2 by 2 bgra image takes 2 * 2 * 4 = 16 bytes, so 20 bytes leave room to start at
        // offset 4. Each byte holds its own index, which shows where the copy began.
        std::vector<uint8_t> bytes(20);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
        s.call(t, "uploadFromByteArray", {s.bytes(bytes), integer(4)});
        // One byte short of the 16 needed.
        EXPECT_EQ(s.error(t, "uploadFromByteArray", {s.bytes(std::vector<uint8_t>(15)), integer(0)}).first,
                  2030u);
        EXPECT_EQ(s.error(t, "uploadFromByteArray", {Value::null(), integer(0)}).first, 2007u);
        // Mip levels above 0 upload nothing.
        s.call(t, "uploadFromByteArray", {s.bytes(bytes), integer(0), integer(1)});
        Value packed = s.call(c, "createTexture",
                              {integer(2), integer(2), s.str("bgrPacked565"), Value::boolean(false)});
        s.call(packed, "uploadFromByteArray", {s.bytes(bytes), integer(0)});
        // Just the first upload counts: the two failed calls, the mip level 1 upload and the
        // bgrPacked565 upload sent no command, the last two without raising an error.
        ASSERT_EQ(sent_.size(), 1u);
        const Sent& copy = sent_[0];
        EXPECT_EQ(copy.command.kind, Context3DCommandKind::CopyBitmapDataToTexture);
        EXPECT_EQ(copy.command.width, 2u);
        EXPECT_EQ(copy.command.height, 2u);
        EXPECT_EQ(copy.command.layer, 0u);
        // Bytes 04 05 06 07 are the pixel 0x07040506: stored red, green, blue, alpha.
        EXPECT_EQ(copy.bytes, std::vector<uint8_t>(bytes.begin() + 4, bytes.end()));
        Value cube = s.call(c, "createCubeTexture", {integer(2), s.str("bgra"), Value::boolean(false)});
        // For a cube the third argument is the face, not the mip level as in the 2D upload above;
        // it becomes the layer of the command. The bytes past the 16 needed are ignored.
        s.call(cube, "uploadFromByteArray", {s.bytes(bytes), integer(0), integer(3)});
        ASSERT_EQ(sent_.size(), 2u);
        EXPECT_EQ(sent_[1].command.layer, 3u);
    });
}

TEST_F(Stage3DTest, ProgramsAndAgalRefusals) {
    run([&](Activation& act) {
        Stage3dScript s{act};
        Value c = s.context(sent_);
        Value p = s.call(c, "createProgram");
        // A program with nothing uploaded is accepted and sent as a null program. The same object
        // sends a real one after upload, so the program is looked up at each setProgram.
        s.call(c, "setProgram", {p});
        s.call(p, "upload", {s.bytes({1}), s.bytes({2})});
        s.call(c, "setProgram", {p});
        s.call(c, "setProgram", {Value::null()});
        // Three setProgram calls, three commands; upload goes to the context directly and adds
        // none.
        ASSERT_EQ(sent_.size(), 3u);
        EXPECT_FALSE(sent_[0].command.program);
        EXPECT_TRUE(sent_[1].command.program);
        EXPECT_FALSE(sent_[2].command.program);
        // A null shader is reported by parameter name, vertex or fragment.
        EXPECT_EQ(s.error(p, "upload", {Value::null(), s.bytes({})}).second.find("source_vertex") !=
                      std::string::npos,
                  true);
        EXPECT_NE(s.error(p, "upload", {s.bytes({}), Value::null()}).second.find("source_fragment"),
                  std::string::npos);

        using K = render::agal::AgalErrorKind;
        using T = render::agal::ShaderType;
        // Builds an error from the fields a case cares about; the others are zero.
        auto refusal = [](K kind, T type, uint8_t operand = 0, size_t token = 0, uint32_t value = 0) {
            render::agal::AgalError e;
            e.kind = kind;
            e.shader_type = type;
            e.operand = operand;
            e.token = token;
            e.value = value;
            return e;
        };
        struct Case {
            render::agal::AgalError refusal;
            uint32_t id;
            std::string message;
        };
        // Messages are compared whole, double space included. Tokens and operands are printed as
        // the error carries them, and the opcode in decimal: 0x28 reads as 40. EmptyProgram and
        // InvalidVersion share id 3615.
        const std::vector<Case> cases = {
            {refusal(K::EmptyProgram, T::Vertex), 3615,
             "Error #3615: AGAL validation failed: Program size below minimum length for  program."},
            {refusal(K::InvalidHeader, T::Vertex), 3612,
             "Error #3612: Programs must be in little endian format."},
            {refusal(K::InvalidVersion, T::Vertex), 3615,
             "Error #3615: AGAL validation failed: Program size below minimum length for fragment program."},
            {refusal(K::InvalidOpcode, T::Fragment, 0, 2, 63), 3620,
             "Error #3620: AGAL validation failed: Invalid opcode, value out of range: 63 at token 2 of "
             "fragment "
             "program."},
            {refusal(K::IndirectNotAllowed, T::Fragment, 2, 1), 3639,
             "Error #3639: AGAL validation failed: Indirect addressing only allowed in vertex programs for "
             "source "
             "operand 2 at token 1 of fragment program."},
            {refusal(K::WriteConstantRegister, T::Vertex, 0, 4), 3652,
             "Error #3652: AGAL validation failed: Constant registers can not be written to for destination "
             "operand "
             "at token 4 of vertex program."},
            {refusal(K::SamplerConfigMismatch, T::Fragment, 0, 3), 3696,
             "Error #3696: AGAL validation failed: Second use of sampler register needs to specify the exact "
             "same "
             "properties. At token 3 of fragment program."},
            {refusal(K::FragmentOnlyOpcode, T::Vertex, 0, 1, 0x28), 3622,
             "Error #3622: AGAL validation failed: Opcode 40 only allowed in fragment programs at token 1 of "
             "vertex "
             "program."},
            {refusal(K::ReadAttributeRegister, T::Fragment, 1, 2), 3645,
             "Error #3645: AGAL validation failed: Attribute registers can only be read in vertex programs "
             "for "
             "source operand 1 at token 2 of fragment program."},
        };
        // Each case gets a new context holding its refusal; the one-byte shaders only fill the two
        // arguments.
        for (const Case& k : cases) {
            std::vector<Sent> unused;
            Value refusing = s.context(unused, k.refusal);
            Value program = s.call(refusing, "createProgram");
            const auto [id, message] = s.error(program, "upload", {s.bytes({1}), s.bytes({2})});
            EXPECT_EQ(id, k.id) << message;
            EXPECT_EQ(message, k.message);
        }
    });
}

TEST_F(Stage3DTest, RegistersOutOfRangeAreNamedByTheirFile) {
    run([&](Activation& act) {
        Stage3dScript s{act};
        // One token after the header: mov op, vc128 (a constant past the file).
        std::vector<uint8_t> code = {0xA0, 1, 0, 0, 0, 0xA1, 0};
        // Appends the low byte first, so 0x030F0000 becomes 00 00 0F 03. The seven bytes above and
        // six such words make 31 bytes.
        auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        put32(0x00);                 // mov
        put32(0x030F0000);           // op, mask xyzw
        // The suffix keeps the shift unsigned; 0xE4 shifted by 24 does not fit in a signed int.
        // The word is 0xE4000080.
        put32(128 | (0xE4u << 24));  // vc128.xyzw
        put32(1);                    // constant
        // The last two words are the second source operand, which mov does not use, but a token
        // has a fixed size and needs them.
        put32(0);
        put32(0);
        // The context returns this error without reading the code, so the two must agree by hand:
        // operand 1 of token 1, index 128. The fields set here do not say which register file was
        // meant, while the expected message names the constant one; that is written in the code
        // passed to upload.
        render::agal::AgalError e;
        e.kind = render::agal::AgalErrorKind::RegisterOutOfRange;
        e.shader_type = render::agal::ShaderType::Vertex;
        e.operand = 1;
        e.token = 1;
        e.value = 128;
        std::vector<Sent> unused;
        Value c = s.context(unused, e);
        Value program = s.call(c, "createProgram");
        const auto [id, message] = s.error(program, "upload", {s.bytes(code), s.bytes({})});
        EXPECT_EQ(id, 3659u);
        EXPECT_EQ(message,
                  "Error #3659: AGAL validation failed: Constant register index out of bounds for source "
                  "operand 1 at "
                  "token 1 of vertex program.");
    });
}

TEST_F(Stage3DTest, ProfileAndDispose) {
    run([&](Activation& act) {
        Stage3dScript s{act};
        Object layer = Stage3DObject::create(act);
        auto* data = layer.as<Stage3DObjectData>();
        ASSERT_NE(data, nullptr);
        Object made =
            Context3DObject::create(act, std::make_unique<RecordingContext>(&sent_, std::nullopt), layer);
        // The context was given its layer at creation; this sets the link the other way, which is
        // what the context3D property returns.
        data->set_created(act.gc(), made);
        auto got = get_property(act, Value::object(layer), s.name("context3D"));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->as_object(), made);
        auto profile = get_property(act, Value::object(made), s.name("profile"));
        ASSERT_TRUE(profile.has_value());
        EXPECT_EQ(profile->as_string().to_utf8(), "standard");
        // Dispose is called on the context, but its effect is checked on the layer: the state goes
        // back to NoContext and context3D reads null.
        s.call(Value::object(made), "dispose");
        EXPECT_EQ(data->state(), Context3DState::NoContext);
        got = get_property(act, Value::object(layer), s.name("context3D"));
        ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(got->is_null());
        // x and y keep what they were given, within -8192 to 8191.
        EXPECT_EQ(set_property(act, Value::object(layer), s.name("x"), num(8191.5)).has_value(), false);
        EXPECT_TRUE(set_property(act, Value::object(layer), s.name("x"), num(-8192)).has_value());
        EXPECT_TRUE(set_property(act, Value::object(layer), s.name("y"), num(10.25)).has_value());
        EXPECT_EQ(data->x, -8192.0);
        EXPECT_EQ(data->y, 10.25);
    });
}

TEST_F(Stage3DTest, BuffersAndTexturesCountTheirGpuMemoryForTheCollector) {
    run([&](Activation& act) {
        Stage3dScript s{act};
        Value c = s.context(sent_);
        struct Case {
            std::string_view method;
            std::vector<Value> args;
            size_t bytes;
        };
        // Sizes follow the format: 4 bytes a pixel for bgra, 8 for rgbaHalfFloat and 1 for
        // compressedAlpha, with six faces for a cube. Three 2-byte indices are 6 bytes but count
        // as 8, and 10 vertices of 3 values are 10 * 3 * 4 = 120.
        const std::vector<Case> cases = {
            {"createTexture", {integer(64), integer(32), s.str("bgra"), Value::boolean(false)}, 64 * 32 * 4},
            {"createRectangleTexture",
             {integer(10), integer(3), s.str("rgbaHalfFloat"), Value::boolean(false)},
             10 * 3 * 8},
            {"createCubeTexture", {integer(16), s.str("bgra"), Value::boolean(false)}, 16 * 16 * 4 * 6},
            {"createTexture",
             {integer(8), integer(8), s.str("compressedAlpha"), Value::boolean(false)},
             8 * 8},
            {"createIndexBuffer", {integer(3)}, 8},
            {"createVertexBuffer", {integer(10), integer(3)}, 120},
        };
        for (const auto& k : cases) {
            // Read anew for each case, so only the growth caused by this one creation is compared.
            const size_t before = act.gc().heap().metrics().external_bytes;
            Value made = s.call(c, k.method, k.args);
            EXPECT_TRUE(made.is_object()) << k.method;
            EXPECT_EQ(act.gc().heap().metrics().external_bytes - before, k.bytes) << k.method;
        }
        // A refused creation holds nothing.
        const size_t before = act.gc().heap().metrics().external_bytes;
        EXPECT_EQ(s.error(c, "createVertexBuffer", {integer(3), integer(65)}).first, 3670u);
        EXPECT_EQ(act.gc().heap().metrics().external_bytes, before);
    });
}

// A movie that makes textures every frame and drops them: the collections the
// reported GPU memory paces free them, frame after frame, long before the
// heap's own growth would.
TEST_F(Stage3DTest, DroppedTexturesAreCollectedAsTheyPile) {
    // Declared outside the frames because the textures write to it when they are freed, which
    // happens in the collections between runs.
    int live = 0;
    int most = 0;
    constexpr int FRAMES = 150;
    constexpr int PER_FRAME = 4;
    // An empty run loads the class library first, and the full collection after it settles that
    // work, so the loop starts from a clean count.
    run([](Activation&) {});
    arena_.collect_all();
    for (int frame = 0; frame < FRAMES; ++frame) {
        run([&](Activation& act) {
            Stage3dScript s{act};
            // Nothing keeps the context or its textures once the run ends, so all of a frame's
            // objects are garbage by the time the collector is called.
            Value c = Value::object(Context3DObject::create(
                act, std::make_unique<RecordingContext>(&sent_, std::nullopt, &live), Object()));
            // Each texture reports 4096 * 4096 * 4 bytes, 64 MiB, so a frame adds 256 MiB on paper
            // while the fakes take next to nothing from the heap. Only the reported size can drive
            // the collector here.
            for (int i = 0; i < PER_FRAME; ++i)
                s.call(c, "createTexture",
                       {integer(4096), integer(4096), s.str("bgra"), Value::boolean(false)});
        });
        sent_.clear();
        // Does the collection work owed so far, not a full pass. The peak is taken after it, so it
        // counts what paced collection left alive.
        arena_.collect_debt();
        most = std::max(most, live);
    }
    // 600 textures are made in all, and fewer than 150 may be alive at once. Were none freed along
    // the way, the peak would be 600.
    EXPECT_LT(most, FRAMES * PER_FRAME / 4) << "textures alive at most";
    // A full collection must free the rest; a count above zero would mean that something still
    // holds a texture.
    arena_.collect_all();
    EXPECT_EQ(live, 0);
}

#else
// Plain TEST, because the fixture class is compiled only in the other branch; the suite name stays
// the same in both builds.
TEST(Stage3DTest, NeedsTheClassLibrary) { GTEST_SKIP() << "the class library is not built"; }
#endif

}  // namespace
}  // namespace vindle::avm2
