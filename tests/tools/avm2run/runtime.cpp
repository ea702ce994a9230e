/*
 * Starts a small AVM2 runtime for tests and runs ABC programs on it. The constructor creates the
 * arena and runs bootstrap, which links Object and Class by hand, makes the primitive classes,
 * then loads an assembled core library whose native methods and allocators are found by index.
 * Program text is assembled to bytes and loaded the same way as ABC bytes, with failures turned
 * into strings. Trace output goes through one file-wide pointer, which must point at a living
 * runtime's lines or be null.
 */
#include "tests/tools/avm2run/runtime.hpp"

#include <fstream>
#include <iterator>
#include <map>

#include "core/avm2/domain.hpp"
#include "core/avm2/exec.hpp"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/error_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/property_access.hpp"
#include "core/avm2/script.hpp"
#include "core/avm2/verify.hpp"
#include "core/avm2/vtable.hpp"
#include "swf/avm2/write.hpp"
#include "tests/tools/abcasm/abcasm.hpp"

namespace vindle::avm2run {

using namespace avm2;
using common::AvmString;

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Serves as the initializer of the classes built by hand, which need a callable method but have
// nothing to set up.
Result<Value> no_op(Activation&, Value, std::span<const Value>) { return Value::undefined(); }

Method native_method(gc::Mutation& mc, NativeMethodImpl fn) {
    auto m = mc.alloc<MethodData>();
    m->is_native = true;
    m->native = fn;
    return Method(m);
}

// The sink of trace lines, set while a runtime runs.
std::vector<std::string>* g_trace = nullptr;

// Joins the arguments with single spaces into one line. A native function receives no pointer to
// the Runtime, so the line goes through g_trace; while that is null the line is dropped.
Result<Value> trace_native(Activation& act, Value, std::span<const Value> args) {
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) line += ' ';
        // Converting an argument can fail. The function then returns the error before reaching
        // push_back, so no half-built line is recorded.
        auto s = VINDLE_TRY(args[i].coerce_to_string<Error>(act));
        line += s.to_utf8();
    }
    if (g_trace) g_trace->push_back(std::move(line));
    return Value::undefined();
}

Result<Value> error_message(Activation&, Value receiver, std::span<const Value>) {
    // A receiver of another kind gives undefined instead of an error, here and in the two getters
    // below.
    auto* e = receiver.is_object() ? receiver.as_object().as<ErrorObjectData>() : nullptr;
    return e ? Value::string(e->message()) : Value::undefined();
}

Result<Value> error_id(Activation&, Value receiver, std::span<const Value>) {
    auto* e = receiver.is_object() ? receiver.as_object().as<ErrorObjectData>() : nullptr;
    return e ? Value::from_u32(e->error_id()) : Value::undefined();
}

Result<Value> array_length(Activation&, Value receiver, std::span<const Value>) {
    auto* a = receiver.is_object() ? receiver.as_object().as<ArrayObjectData>() : nullptr;
    return a ? Value::from_u32(static_cast<uint32_t>(a->storage()->length())) : Value::undefined();
}

// The error class a class stands for: the nearest class of its chain named
// like one of the built-in error classes.
ErrorClass error_class_of(const ClassData& cls) {
    // The search starts at the class itself and climbs, so a program's own subclass of TypeError
    // is treated as a TypeError.
    for (const ClassData* c = &cls; c; c = c->superclass.get()) {
        std::string name = c->name.local_name().to_utf8();
#define VINDLE_AVM2RUN_MATCH(klass, builder, qualified)                                      \
    {                                                                                        \
        std::string_view q = qualified;                                                      \
        if (q.substr(q.rfind('.') == std::string_view::npos ? 0 : q.rfind('.') + 1) == name) \
            return ErrorClass::klass;                                                        \
    }
        // Expands to one comparison for each built-in error class. Only the part after the last
        // dot counts: a qualified name "a.b.SomeError" would be compared as "SomeError".
        VINDLE_AVM2_ERROR_CLASSES(VINDLE_AVM2RUN_MATCH)
#undef VINDLE_AVM2RUN_MATCH
    }
    // Reached when no class in the chain has a matching name.
    return ErrorClass::Error;
}

// Takes the error kind from the class being constructed, so instances of a subclass are allocated
// with the kind of their nearest built-in ancestor.
Result<Object> error_allocator(Activation& act, ClassObject co) {
    return error_object::new_object(act, co, error_class_of(*co.inner_class_definition()));
}

// Splits a qualified name at its last dot into package and local name; a name without a dot is
// looked up as public. The result is empty while the class is not yet exported or has no class
// object, so callers must test it.
ClassObject library_class_object(Activation& act, std::string_view qualified) {
    Avm2& avm2 = act.avm2();
    auto dot = qualified.rfind('.');
    Namespace ns = avm2.namespaces.public_all();
    std::string_view local = qualified;
    if (dot != std::string_view::npos) {
        ns = Namespace::package(act.gc(), act.strings().intern_static(qualified.substr(0, dot)),
                                ApiVersion::AllVersions);
        local = qualified.substr(dot + 1);
    }
    auto cls = Domain::get_class_inner(
        avm2.playerglobals_domain, Multiname::new_qname(ns, AvmString(act.strings().intern_static(local))));
    if (!cls || cls->class_objects.empty()) return ClassObject();
    auto co = ClassObject::from_object(cls->class_objects.front());
    return co ? *co : ClassObject();
}

// Error objects as the class library makes them: an instance of the class
// with its message and id.
struct LibraryErrorBuilder final : ErrorClassBuilder {
    // The class object is looked up anew for each error, so the builder can be installed before
    // the library exists and starts using the real classes once they are loaded.
    Object build(Activation& act, ErrorClass cls, AvmString message, uint32_t id) override {
        ClassObject co = library_class_object(act, qualified_name(cls));
        // Errors of the bootstrap itself, before the error classes exist.
        if (!co) return Object(act.gc().alloc<ErrorObjectData>(cls, message, id));
        return error_object::new_object(act, co, cls, message, id);
    }
};

// The classes the core library's script names, by qualified name.
std::vector<std::string_view> domain_classes(Avm2&) {
    // These names come from two sources: the first eight are classes bootstrap builds by hand,
    // while Array and the error classes come from the assembled library. QName and void are also
    // built by hand but get no variable in the script.
    std::vector<std::string_view> out = {"Object", "Class", "Function", "Boolean", "Number",
                                         "int",    "uint",  "String",   "Array"};
#define VINDLE_AVM2RUN_NAME(klass, builder, qualified) out.push_back(qualified);
    VINDLE_AVM2_ERROR_CLASSES(VINDLE_AVM2RUN_NAME)
#undef VINDLE_AVM2RUN_NAME
    return out;
}

Method plain_init(gc::Mutation& mc) { return native_method(mc, no_op); }

// Builds a class together with its class side, the "$" class that extends Class. It reads
// avm2.class_class, so it cannot be used until bootstrap has set that; Object and Class are
// therefore built without it.
gc::Gc<ClassData> runtime_class(Activation& act, const char* name, gc::Gc<ClassData> super,
                                std::optional<BuiltinType> builtin, uint8_t attributes) {
    auto pub = act.avm2().namespaces.public_all();
    gc::Mutation& mc = act.gc();
    auto c = Class::custom_new(mc, QName(pub, AvmString(act.strings().intern_static(name))), super,
                               plain_init(mc), {});
    c->attributes = attributes;
    c->builtin_type = builtin;
    auto cc = Class::custom_new(mc, QName(pub, AvmString::new_utf8(mc, std::string(name) + "$")),
                                act.avm2().class_class, plain_init(mc), {});
    cc->attributes = ClassAttributes::FINAL;
    Class::link_with_c_class(mc, c, cc);
    Class::init_vtable_with_interfaces(c, act, {});
    Class::init_vtable_with_interfaces(cc, act, {});
    return c;
}

}  // namespace

Runtime::Runtime(gc::ArenaOptions options)
    : arena_([](gc::Mutation& mc) { return mc.alloc<RuntimeRoot>(mc); }, options),
      builder_(std::make_unique<LibraryErrorBuilder>()) {
    arena_.mutate([&](gc::Mutation& mc, RuntimeRoot& root) {
        // Installed before bootstrap so that errors raised there have a builder. The root holds a
        // plain pointer, while the Runtime owns the object and must keep it as long as the root is
        // in use.
        root.avm2->error_builder = builder_.get();
        // The activation is placed in the playerglobals domain, the same one bootstrap exports its
        // classes to.
        Activation lib(*root.avm2, mc, root.avm2->playerglobals_domain);
        error_ = bootstrap(lib);
    });
}

Runtime::~Runtime() = default;

gc::Gc<DomainData> Runtime::movie_domain(gc::Mutation& mc, Avm2& avm2) {
    return Domain::movie_domain(mc, avm2.stage_domain);
}

// Returns an empty string on success and otherwise names the step that failed; the constructor
// keeps it in error_. The steps depend on one another, so their order matters.
std::string Runtime::bootstrap(Activation& act) {
    Avm2& avm2 = act.avm2();
    gc::Mutation& mc = act.gc();
    auto pub = avm2.namespaces.public_all();
    auto name = [&](const char* n) { return AvmString(act.strings().intern_static(n)); };

    // Object and Class, then their class sides and class objects, linked by hand.
    auto object = Class::custom_new(mc, QName(pub, name("Object")), {}, plain_init(mc), {});
    object->builtin_type = BuiltinType::Object;
    Class::init_vtable_with_interfaces(object, act, {});
    auto klass = Class::custom_new(mc, QName(pub, name("Class")), object, plain_init(mc), {});
    klass->attributes = ClassAttributes::FINAL;
    Class::init_vtable_with_interfaces(klass, act, {});
    // Both fields must be set before runtime_class runs, which uses class_class as the superclass
    // of each class side.
    avm2.object_class = object;
    avm2.class_class = klass;
    Domain::export_class(mc, avm2.playerglobals_domain, name("Object"), pub, object);
    Domain::export_class(mc, avm2.playerglobals_domain, name("Class"), pub, klass);
    // The class sides come after both classes because each of them extends Class, including the
    // class side of Class itself.
    for (auto c : {object, klass}) {
        auto cc =
            Class::custom_new(mc, QName(pub, AvmString::new_utf8(mc, c->name.local_name().to_utf8() + "$")),
                              klass, plain_init(mc), {});
        cc->attributes = ClassAttributes::FINAL;
        Class::link_with_c_class(mc, c, cc);
        Class::init_vtable_with_interfaces(cc, act, {});
    }
    ScopeChain scope = ScopeChain::new_(avm2.playerglobals_domain);
    // The two class objects are made in a minimal state first, because the prototypes below need
    // object_co's instance vtable and the class objects in turn need the prototypes.
    ClassObject object_co = ClassObject::from_class_minimal(act, object, std::nullopt, scope);
    ClassObject class_co = ClassObject::from_class_minimal(act, klass, object_co, scope);
    avm2.system.object = object_co.as_object();
    avm2.system.class_ = class_co.as_object();
    // This prototype is given an empty parent, so it ends the prototype chain. The prototype of
    // Class, made next, has it as parent.
    Object object_proto = ScriptObject::custom_object(mc, object, Object(), object_co->instance_vtable());
    Object class_proto = ScriptObject::custom_object(mc, object, object_proto, object_co->instance_vtable());
    object_co.link_prototype(mc, object_proto);
    class_co.link_prototype(mc, class_proto);
    auto constructor = act.strings().intern_static("constructor");
    for (auto [co, proto] : {std::pair{object_co, object_proto}, std::pair{class_co, class_proto}}) {
        // Each prototype points back to its class object. The property is then made non-enumerable
        // so that loops over an object's properties do not list it.
        if (!proto.set_dynamic_property(constructor, Value::object(co.as_object()), act))
            return "constructor";
        proto.set_local_property_is_enumerable(mc, constructor, false);
        // Both class objects, that of Object included, inherit from the prototype of Class, since
        // a class object is an instance of Class.
        co.as_object().set_proto(mc, class_proto);
    }
    object_co.into_finished_class(act);
    class_co.into_finished_class(act);
    if (!object_co.bind_methods(act) || !class_co.bind_methods(act)) return "binding Object and Class";

    // The primitive classes and Function.
    std::string failed;
    // Gives an empty object on failure and leaves the class name in failed, which is checked once
    // after all the calls. If several fail, the last name is the one reported.
    auto make = [&](const char* n, std::optional<BuiltinType> t, uint8_t attrs) {
        auto c = runtime_class(act, n, object, t, attrs);
        Domain::export_class(mc, avm2.playerglobals_domain, c->name.local_name(), pub, c);
        auto co = ClassObject::from_class(act, c, object_co);
        if (!co) {
            failed = n;
            return Object();
        }
        return co->as_object();
    };
    avm2.system.function = make("Function", std::nullopt, 0);
    avm2.system.boolean = make("Boolean", BuiltinType::Boolean, ClassAttributes::SEALED);
    avm2.system.number = make("Number", BuiltinType::Number, ClassAttributes::SEALED);
    avm2.system.int_ = make("int", BuiltinType::Int, ClassAttributes::SEALED);
    avm2.system.uint = make("uint", BuiltinType::Uint, ClassAttributes::SEALED);
    avm2.system.string = make("String", BuiltinType::String, ClassAttributes::SEALED);
    avm2.system.qname = make("QName", std::nullopt, ClassAttributes::SEALED);
    // void gets neither a superclass nor a class object, and it is not exported, so a lookup by
    // name in the domain does not find it through this code.
    auto void_class = Class::custom_new(mc, QName(pub, name("void")), {}, plain_init(mc), {});
    void_class->builtin_type = BuiltinType::Void;
    if (!failed.empty()) return "class object of " + failed;

    // The assembled core library with its native table.
    std::string text = read_text(VINDLE_AVM2RUN_LIBRARY);
    auto abc = abcasm::assemble(text);
    if (!abc) return "core library: " + abc.error();
    // The table is indexed by method number in the library text. Its first four methods must
    // therefore stay trace, the error message getter, the error id getter and the array length
    // getter, in that order; a method inserted before them would shift the natives.
    avm2.native_method_table.assign(abc->methods.size(), nullptr);
    avm2.native_method_table[0] = trace_native;
    avm2.native_method_table[1] = error_message;
    avm2.native_method_table[2] = error_id;
    avm2.native_method_table[3] = array_length;
    // Array's length getter runs in its caller's frame, as the class library
    // declares it.
    avm2.native_fast_call_list = {3};
    // Read before abc is moved into the translation unit below, since the count is still needed by
    // the loop after the move.
    size_t n_classes = abc->classes.size();
    // Class 0 has to be Array, and every other class in the library gets the error allocator.
    // Adding a class of another kind needs its own entry here.
    avm2.native_instance_allocator_table.assign(n_classes, error_allocator);
    avm2.native_instance_allocator_table[0] = array_allocator;
    avm2.native_call_handler_table.assign(n_classes, nullptr);
    avm2.native_custom_constructor_table.assign(n_classes, nullptr);
    auto unit = TranslationUnit::from_abc(mc, std::make_shared<swf::avm2::AbcFile>(std::move(*abc)),
                                          avm2.playerglobals_domain, std::nullopt, {});
    // Array and Error extend Object; the other error classes Error, so the
    // classes load in their order.
    for (uint32_t i = 0; i < n_classes; ++i) {
        auto cls = unit->load_class(i, act);
        if (!cls) return "core library class " + std::to_string(i) + ": " + cls.error().to_string(act);
        Domain::export_class(mc, avm2.playerglobals_domain, (*cls)->name.local_name(), (*cls)->name.ns(),
                             *cls);
        // Finds the class object of the superclass, which exists only if that class was handled
        // before: by hand above, or in an earlier turn of this loop.
        std::optional<ClassObject> super;
        if ((*cls)->superclass)
            for (const auto& o : (*cls)->superclass->class_objects)
                if (auto co = ClassObject::from_object(o)) super = co;
        auto co = ClassObject::from_class(act, *cls, super);
        if (!co) return "core library class object " + std::to_string(i) + ": " + co.error().to_string(act);
        if (auto r = co->bind_methods(act); !r) return "binding: " + r.error().to_string(act);
        // Relies on the same rule as the allocator table, that Array is the first class of the
        // library.
        if (i == 0) avm2.system.array = co->as_object();
    }
    // Loading the script does not yet run its initializer. That leaves room to fill its variables
    // first.
    auto script = unit->load_script(0, act);
    if (!script) return "core library script: " + script.error().to_string(act);
    // The script's class variables hold the class objects.
    Value globals = Value::object((*script)->globals);
    for (const auto& d : domain_classes(avm2)) {
        // An empty result means that the class was neither built above nor found in the library,
        // so a class missing from the library text is reported here by name.
        auto co = library_class_object(act, d);
        if (!co) return "no class object of " + std::string(d);
        // The variable is public and carries the local name alone, even for a class inside a
        // package. The library script must declare it that way for the assignment to succeed.
        auto local = d.substr(d.rfind('.') == std::string_view::npos ? 0 : d.rfind('.') + 1);
        auto mn = Multiname::new_qname(pub, AvmString(act.strings().intern_static(local)));
        if (auto r = set_property(act, globals, mn, Value::object(co.as_object())); !r)
            return "setting " + std::string(d) + ": " + r.error().to_string(act);
    }
    // Asking for the globals runs the initializer, so it comes after the loop that gives the class
    // variables their values.
    if (auto g = Script::globals(act, *script); !g)
        return "core library initializer: " + g.error().to_string(act);
    // An empty string tells the constructor's caller that the runtime is ready.
    return {};
}

namespace {

// Loads the ABC into the activation's domain, then runs its entry script and returns that script's
// globals. An ABC without an entry script gives an empty object, which is not an error, and leaves
// *script untouched.
std::expected<Object, std::string> load_abc(Activation& act, std::span<const uint8_t> bytes,
                                            gc::Gc<ScriptData>* script = nullptr) {
    auto entry = Avm2::do_abc(act, bytes, std::nullopt, 0, act.domain(), {});
    if (!entry) return std::unexpected(entry.error().to_string(act));
    if (!*entry) return Object();
    // Stored before the script runs, so that the caller has it even when the program ends with an
    // uncaught error.
    if (script) *script = **entry;
    auto globals = Script::globals(act, **entry);
    if (!globals) return std::unexpected(globals.error().to_string(act));
    return *globals;
}

}  // namespace

// Goes through ABC bytes instead of handing over the assembled records, so the text is read back
// exactly as a file would be. Unlike run_abc it leaves g_trace alone; trace lines are kept if
// collect_trace has been switched on.
std::expected<Object, std::string> Runtime::load_program(Activation& act, std::string_view text) {
    auto abc = abcasm::assemble(text);
    if (!abc) return std::unexpected(abc.error());
    auto bytes = swf::avm2::write::write_abc(*abc);
    return load_abc(act, bytes);
}

void Runtime::list_ops(Activation& act, TranslationUnit& unit) {
    for (uint32_t i = 0; i < unit.abc().methods.size(); ++i) {
        auto m = unit.load_method(i, false, act);
        // A method that was not verified has no op list, and one that cannot be loaded is passed
        // over, so the listing may skip numbers. The number printed is the index in the ABC.
        if (!m || !(*m)->verified) continue;
        op_listings.push_back("method " + std::to_string(i) + "\n" + disassemble((*m)->verified->ops));
    }
}

std::expected<void, std::string> Runtime::run_abc(std::span<const uint8_t> bytes) {
    // Set for the length of this run and cleared below, so the pointer does not outlive the
    // Runtime. The clearing also ends any collection started with collect_trace.
    g_trace = &trace_lines;
    auto r = run([&](Activation& act) -> std::expected<void, std::string> {
        gc::Gc<ScriptData> script;
        auto g = load_abc(act, bytes, &script);
        // Comes before the error is returned, so a program that fails still lists the ops of the
        // methods it reached.
        if (keep_op_listings && script) list_ops(act, *script->unit);
        if (!g) return std::unexpected(g.error());
        return {};
    });
    g_trace = nullptr;
    return r;
}

// A text that does not assemble returns before g_trace is touched and before any code runs, so
// trace_lines stays as it was.
std::expected<void, std::string> Runtime::run_program(std::string_view text) {
    auto abc = abcasm::assemble(text);
    if (!abc) return std::unexpected(abc.error());
    auto bytes = swf::avm2::write::write_abc(*abc);
    return run_abc(bytes);
}

// Meant for work outside run_abc, such as load_program. Since the pointer is shared by all
// runtimes, switching it on for one takes it from another, and it must be off before this Runtime
// is destroyed.
void Runtime::collect_trace(bool on) { g_trace = on ? &trace_lines : nullptr; }

}  // namespace vindle::avm2run
