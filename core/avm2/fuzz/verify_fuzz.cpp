// Bytes as the body of a method, verified: bad input must end in errors,
// never in a crash or a hang. The input is a header and the code:
//
//   byte 0      method flags (NEED_ARGUMENTS, NEED_ACTIVATION, NEED_REST, SET_DXNS)
//   byte 1      parameter count (low two bits)
//   bytes 2-5   local register count, maximum stack, initial and maximum scope depth
//   byte 6      outer scope depth (low two bits); bit 6: the optimizer off; bit 7: a
//               class or script initializer
//   byte 7      exception count (low two bits), then 5 bytes per entry: from, to,
//               target, catch type and variable name (multiname indices)
//   the rest    the code
//
// The method sits in a file with a small fixed pool (see `make_file`, and
// corpus/verify/make-seeds.py, which writes the seeds over it).
#include <cstddef>
#include <cstdint>

#include "core/avm2/object/error_object.hpp"
#include "core/avm2/tests/stand_in.hpp"
#include "core/avm2/verify.hpp"

namespace {

using namespace vindle;
using namespace vindle::avm2;
namespace sa = swf::avm2;

using Root = testing::TestRoot;
using Builder = testing::PlainErrorBuilder;

// Strings 1 "" 2 "x" 3 "Object" 4 "A" 5 "urn:x" 6 "Nowhere" 7 "e"; namespaces 1
// public, 2 "urn:x"; sets 1 (public) 2 (); multinames 1 x, 2 Object, 3 A,
// 4 [public]::(name), 5 (ns)::x, 6 (ns)::(name), 7 x in the empty set,
// 8 Nowhere, 9 @x, 10 e; ints 1 -1; uints 7; doubles 2.5; method 0 (the
// body's), 1 a function, 2 and 3 A's initializers; class 0 A.
sa::AbcFile make_file() {
    namespace m = sa::multinames;
    sa::AbcFile f;
    f.major_version = 46;
    f.minor_version = 16;
    auto& p = f.constant_pool;
    p.ints = {1, -1};
    p.uints = {7};
    p.doubles = {2.5};
    p.strings = {"", "x", "Object", "A", "urn:x", "Nowhere", "e"};
    p.namespaces = {sa::Namespace{sa::namespaces::Package{{1}}},
                    sa::Namespace{sa::namespaces::Namespace{{5}}}};
    p.namespace_sets = {sa::NamespaceSet{{1}}, sa::NamespaceSet{}};
    p.multinames = {
        sa::Multiname{m::QName{{1}, {2}}},     sa::Multiname{m::QName{{1}, {3}}},
        sa::Multiname{m::QName{{1}, {4}}},     sa::Multiname{m::MultinameL{{1}}},
        sa::Multiname{m::RTQName{{2}}},        sa::Multiname{m::RTQNameL{}},
        sa::Multiname{m::Multiname{{2}, {2}}}, sa::Multiname{m::QName{{1}, {6}}},
        sa::Multiname{m::QNameA{{1}, {2}}},    sa::Multiname{m::QName{{1}, {7}}},
    };
    f.methods.resize(4);
    sa::Instance in;
    in.name = {3};
    in.super_name = {2};
    in.init_method = {2};
    f.instances.push_back(in);
    sa::Class c;
    c.init_method = {3};
    f.classes.push_back(c);
    sa::MethodBody fn;
    fn.method = {1};
    fn.num_locals = 1;
    fn.code = {0x47};  // returnvoid
    f.method_bodies.push_back(fn);
    f.methods[1].body = sa::Index<sa::MethodBody>{0};
    return f;
}

// What a verification gives, to hold two of them against each other: the
// listing and handler ranges, or the error's class, id and message.
std::string outcome(const Result<VerifiedMethodInfo>& r) {
    if (r) {
        std::string out = disassemble(r->ops);
        for (const auto& e : r->exceptions)
            out +=
                "\n" + std::to_string(e.first) + " " + std::to_string(e.end) + " " + std::to_string(e.target);
        return out;
    }
    const ErrorRecord& rec = r.error().record();
    if (rec.form == ErrorRecord::Form::ErrorObject)
        if (auto* o = rec.object.as<ErrorObjectData>())
            return "error " + std::to_string(static_cast<int>(o->error_class())) + " " +
                   std::to_string(o->error_id()) + " " + o->message().to_utf8();
    return "error " + r.error().debug_string();
}

const sa::AbcFile& base_file() {
    static const sa::AbcFile f = make_file();
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    sa::AbcFile f = base_file();
    sa::Method& method = f.methods[0];
    method.flags.bits = data[0] & 0x47;
    method.params.resize(data[1] & 3);
    sa::MethodBody body;
    body.method = {0};
    body.num_locals = data[2];
    body.max_stack = data[3];
    body.init_scope_depth = data[4];
    body.max_scope_depth = data[5];
    FrameShape frame{static_cast<uint32_t>(data[6] & 3), (data[6] & 0x80) != 0};
    size_t at = 8;
    for (size_t i = 0; i < (data[7] & 3u) && at + 5 <= size; ++i, at += 5)
        body.exceptions.push_back(
            sa::Exception{data[at], data[at + 1], data[at + 2], {data[at + 3]}, {data[at + 4]}});
    body.code.assign(data + at, data + size);
    method.body = sa::Index<sa::MethodBody>{static_cast<uint32_t>(f.method_bodies.size())};
    f.method_bodies.push_back(std::move(body));
    auto shared = std::make_shared<sa::AbcFile>(std::move(f));

    Builder builder;
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(mc); });
    arena.mutate([&](gc::Mutation& mc, Root& root) {
        Avm2& avm2 = *root.avm2;
        avm2.error_builder = &builder;
        Activation lib(avm2, mc, avm2.playerglobals_domain);
        testing::install_object_and_class(lib);
        auto domain = Domain::movie_domain(mc, avm2.stage_domain);
        Activation act(avm2, mc, domain);
        auto unit = TranslationUnit::from_abc(mc, shared, domain, std::nullopt, {});
        (void)testing::load_in_dependency_order(act, unit, true);
        auto m = unit->load_method(0, false, act);
        if (!m) return;
        (*m)->bound = true;
        if (!Method::resolve_info(act, *m)) return;
        avm2.optimizer_enabled = (data[6] & 0x40) == 0;
        auto r = verify_method(act, *m, frame);
        // The short cuts give what the plain steps give (which also check
        // the typed pass's depths against the op table).
        if (outcome(r) != outcome(verify_method(act, *m, frame, VerifyPath::Reference)))
            fatal("the short cuts and the plain steps disagree");
        if (!r) return;
        // What the interpreter will rely on: every branch target and handler is an op.
        for (const Op& op : r->ops) {
            if ((op.layout() == OpLayout::TARGET || op.layout() == OpLayout::CMP_BRANCH) &&
                op.target() >= r->ops.size())
                fatal("branch past the ops");
            if ((op.layout() == OpLayout::CMP_LOCAL_INT || op.layout() == OpLayout::CMP_LOCALS) &&
                op.joined_target() >= r->ops.size())
                fatal("branch past the ops");
            if (op.kind() == OpKind::LookupSwitch) {
                auto s = op.lookup_switch();
                if (s->default_target >= r->ops.size()) fatal("switch past the ops");
                for (size_t t : s->case_targets)
                    if (t >= r->ops.size()) fatal("switch case past the ops");
            }
        }
        for (const auto& e : r->exceptions)
            if (e.target >= r->ops.size() || e.end > r->ops.size() || e.first > e.end)
                fatal("bad handler range");
        (void)disassemble(r->ops);
    });
    return 0;
}
