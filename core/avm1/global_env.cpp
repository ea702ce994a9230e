// Declarations, the building of a global environment, the class registry,
// system broadcasts and class lookup by path.
#include "core/avm1/global_env.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "base/expected.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/clip_reference.hpp"
#include "core/avm1/globals/data/xml_node.hpp"
#include "core/avm1/globals/display/bitmap_data.hpp"
#include "core/avm1/globals/display/bitmap_filter.hpp"
#include "core/avm1/globals/display/button.hpp"
#include "core/avm1/globals/display/color_transform.hpp"
#include "core/avm1/globals/display/filters.hpp"
#include "core/avm1/globals/display/movie_clip.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/globals/media/sound.hpp"
#include "core/avm1/globals/net/file_reference.hpp"
#include "core/avm1/globals/net/load_vars.hpp"
#include "core/avm1/globals/net/movie_clip_loader.hpp"
#include "core/avm1/globals/net/shared_object.hpp"
#include "core/avm1/globals/system/system.hpp"
#include "core/avm1/globals/text/style_sheet.hpp"
#include "core/avm1/globals/text/text_field.hpp"
#include "core/avm1/globals/text/text_format.hpp"
#include "core/avm1/runtime.hpp"

namespace vindle::avm1 {

// ---- Declaration ----

Declaration Declaration::native_getter(std::string_view name, IndexedNativeFunction d, uint16_t get,
                                       std::optional<uint16_t> set, uint16_t attributes) {
    Declaration r;
    r.kind = NativeGetter;
    r.dispatcher = d;
    r.index_a = get;
    // The flag is needed because index 0 is a valid setter index: with no setter index_b is 0 too.
    // A getter 3 without a setter is stored as index_a 3, has_setter 0, index_b 0, and define_on()
    // then makes no setter function.
    r.has_setter = set ? 1 : 0;
    r.index_b = set.value_or(0);
    r.name = name;
    r.attributes = attributes;
    return r;
}

Declaration Declaration::function_getter(std::string_view name, NativeFunction get, NativeFunction set,
                                         uint16_t attributes) {
    Declaration r;
    r.kind = FunctionGetter;
    r.getter = get;
    // The setter shares the field that holds the body of a plain method. Null means the property
    // has no setter.
    r.function = set;
    r.name = name;
    r.attributes = attributes;
    return r;
}

// One dispatcher serves many methods, and the index tells it which one is called. define_on() puts
// both into the executable of the function it makes.
Declaration Declaration::native_method(std::string_view name, IndexedNativeFunction d, uint16_t index,
                                       uint16_t attributes) {
    Declaration r;
    r.kind = NativeMethod;
    r.dispatcher = d;
    r.index_a = index;
    r.name = name;
    r.attributes = attributes;
    return r;
}

Declaration Declaration::method(std::string_view name, NativeFunction f, uint16_t attributes) {
    Declaration r;
    r.kind = Function;
    r.function = f;
    r.name = name;
    r.attributes = attributes;
    return r;
}

Declaration Declaration::method_with_prototype(std::string_view name, NativeFunction f, uint16_t attributes) {
    // The entry equals a plain method except for its kind, which makes define_on() give the
    // function a prototype as well.
    Declaration r = method(name, f, attributes);
    r.kind = FunctionWithPrototype;
    return r;
}

// Only the text is stored here. The string of the runtime is made in define_on(), through the
// string context passed there, so a declaration of this kind can be built without a runtime.
Declaration Declaration::string(std::string_view name, std::string_view text, uint16_t attributes) {
    Declaration r;
    r.kind = String;
    r.text = text;
    r.name = name;
    r.attributes = attributes;
    return r;
}

// The value is stored as given and define_on() hands it on unchanged. create() uses this for
// `_global` members that are objects it has already built.
Declaration Declaration::constant(std::string_view name, Value v, uint16_t attributes) {
    Declaration r;
    r.kind = Constant;
    r.value = v;
    r.name = name;
    r.attributes = attributes;
    return r;
}

namespace {

// A null fn_proto is passed on as no value at all, which is not the same as a value holding null.
// The payload gets an executable and no constructor; a null prototype is what most callers in
// define_on() pass.
Object function_of(common::StringContext& s, Executable e, Object fn_proto, Object prototype = Object()) {
    auto payload = s.gc().alloc<FunctionObject>(std::move(e), nullptr);
    return fn::build(s, payload, fn_proto ? std::optional<Value>(Value(fn_proto)) : std::nullopt, prototype);
}

}  // namespace

// Makes a fresh function object for each call, so defining one table on two objects gives them
// separate functions. The result is the value stored, or the getter for an accessor property.
// Attributes come from the declaration as they are.
Value Declaration::define_on(common::StringContext& s, Object target, Object fn_proto) const {
    AvmString key = s.intern_static(name);
    Value v;
    switch (kind) {
        case NativeGetter:
        case FunctionGetter: {
            Object get = kind == NativeGetter
                             ? function_of(s, Executable::of_indexed(dispatcher, index_a), fn_proto)
                             : function_of(s, Executable::of_native(getter), fn_proto);
            // Stays null for a read-only property: a native getter without has_setter, or a
            // function getter whose function field is null.
            Object set;
            if (kind == NativeGetter && has_setter)
                set = function_of(s, Executable::of_indexed(dispatcher, index_b), fn_proto);
            if (kind == FunctionGetter && function)
                set = function_of(s, Executable::of_native(function), fn_proto);
            // Accessors are added here and the method returns at once, because the define_value()
            // below is for data members only.
            obj::add_property(s.gc(), target, key, get, set, attributes);
            return Value(get);
        }
        case NativeMethod:
        case NativeMethodAlt:
            v = Value(function_of(s, Executable::of_indexed(dispatcher, index_a), fn_proto));
            break;
        case Function: v = Value(function_of(s, Executable::of_native(function), fn_proto)); break;
        case FunctionWithPrototype:
            // The Function prototype is passed twice: once as what the new function inherits from,
            // and once as its own prototype member.
            v = Value(function_of(s, Executable::of_native(function), fn_proto, fn_proto));
            break;
        case String: v = Value(AvmString(s.intern_static(text))); break;
        // Constants end here and need no conversion.
        default: v = value; break;
    }
    // Data members replace an own property of exactly that name in place.
    obj::define_value(s.gc(), target, key, v, attributes);
    return v;
}

void DeclContext::define_properties_on(Object target, std::span<const Declaration> table) const {
    // Room for the whole table at once: the entries are not moved again and
    // again as they are added one by one.
    target->properties.reserve(target->properties.size() + table.size());
    // The order of the table becomes the order in which new properties are added to the target, so
    // moving a row changes what a walk over the properties sees. With a name that occurs twice as
    // data, the later row wins.
    for (const Declaration& d : table) d.define_on(strings, target, fn_proto);
}

std::pair<Object, Object> DeclContext::build_class(gc::Gc<FunctionObject> payload, Value super_proto,
                                                   bool order, Value constructor) const {
    // The prototype starts without a parent, the class is built around it, and only then is
    // `__proto__` defined. The super prototype therefore comes after whatever build_class_object()
    // puts on the prototype. Moving the last step up would change the property order. The pair is
    // prototype first, class second.
    Object proto = obj::new_without_proto(strings.gc());
    Object cls = fn::build_class_object(strings, payload, Value(fn_proto), proto, constructor, order);
    obj::define_value(strings.gc(), proto, strings.common().str___proto__, super_proto,
                      Attribute::DONT_ENUM | Attribute::DONT_DELETE);
    return {proto, cls};
}

// ---- the payloads of the classes whose natives are not written yet ----

namespace {

// The body for classes without a payload of their own: calling one is not an error and yields
// undefined.
Result<Value> gives_undefined(Activation&, Object, std::span<const Value>) { return Value(); }

// `NaN` and `Infinity` exist from SWF 5.
Result<Value> nan_getter(Activation& a, Object, std::span<const Value>) {
    // The answer depends on the version of the running code, not of the environment, which is why
    // this is a getter and not a constant. One environment serves several versions, so at 4 it
    // gives undefined while at 5 the same property gives NaN.
    if (a.swf_version < 5) return Value();
    return Value(std::numeric_limits<double>::quiet_NaN());
}
Result<Value> infinity_getter(Activation& a, Object, std::span<const Value>) {
    if (a.swf_version < 5) return Value();
    return Value(std::numeric_limits<double>::infinity());
}

// A tag for each kind of class payload. The class list is a compile-time table and cannot hold
// collected objects, so it names the payload and make_payload() allocates it once there is a
// mutation to do so.
enum class Payload : uint8_t {
    Placeholder,
    Object,
    Function,
    String,
    Number,
    Boolean,
    Array,
    Date,
    Product,
    StageCapture,
    NetStream,
    XmlNode,
    Xml,
    LoadVars,
    SharedObject,
    Color,
    ColorTransform,
    Transform,
    BitmapData,
    TextSnapshot,
    XmlSocket,
    LocalConnection,
    NetConnection,
    FileReference,
    FileReferenceList,
    TextFormat,
    StyleSheet,
    Sound,
    MovieClipLoader
};

// Each call allocates or asks for a payload anew; nothing is kept here. A new tag needs a case of
// its own, otherwise it drops out of the switch and gets the placeholder function.
gc::Gc<FunctionObject> make_payload(gc::Mutation& mc, Payload p) {
    switch (p) {
        case Payload::Object: return object::payload(mc);
        case Payload::Function: return function::payload(mc);
        case Payload::String: return string::payload(mc);
        case Payload::Number: return number::payload(mc);
        case Payload::Boolean: return boolean::payload(mc);
        case Payload::Array: return array::payload(mc);
        case Payload::Date: return date::payload(mc);
        case Payload::Product: return system::product_payload(mc);
        case Payload::StageCapture: return system::stage_capture_payload(mc);
        case Payload::NetStream: return net_stream::payload(mc);
        case Payload::XmlNode: return xml_node::payload(mc);
        case Payload::Xml: return xml::payload(mc);
        case Payload::LoadVars: return load_vars::payload(mc);
        case Payload::SharedObject: return shared_object::payload(mc);
        case Payload::Color: return color::payload(mc);
        case Payload::ColorTransform: return color_transform::payload(mc);
        case Payload::Transform: return transform::payload(mc);
        case Payload::BitmapData: return bitmap_data::payload(mc);
        case Payload::TextSnapshot: return text_snapshot::payload(mc);
        case Payload::XmlSocket: return xml_socket::payload(mc);
        case Payload::LocalConnection: return local_connection::payload(mc);
        case Payload::NetConnection: return net_connection::payload(mc);
        case Payload::FileReference: return file_reference::payload(mc);
        case Payload::MovieClipLoader: return movie_clip_loader::payload(mc);
        case Payload::FileReferenceList: return file_reference::list_payload(mc);
        case Payload::TextFormat: return text_format::payload(mc);
        case Payload::StyleSheet: return style_sheet::payload(mc);
        case Payload::Sound: return sound::payload(mc);
        // Leaves the switch for the shared fallback below, a function that returns undefined.
        case Payload::Placeholder: break;
    }
    return mc.alloc<FunctionObject>(Executable::of_native(gives_undefined), nullptr);
}

// The members of the classes written as natives, by class name.
void define_class_members(const DeclContext& ctx, std::string_view name, Object proto, Object cls) {
    // The names are those of the class list, dotted ones included. For a plain object create()
    // passes a null proto and the object itself as cls, so the branches for Math, Key, Mouse,
    // Selection and Stage may define on cls only. A class added here with members on both sides
    // needs two tables, one for instances and one for the class.
    if (name == "MovieClip") {
        ctx.define_properties_on(proto, movie_clip::proto_declarations());
    } else if (name == "Array") {
        ctx.define_properties_on(proto, array::proto_declarations());
        ctx.define_properties_on(cls, array::class_declarations());
    } else if (name == "String") {
        ctx.define_properties_on(proto, string::proto_declarations());
        ctx.define_properties_on(cls, string::class_declarations());
    } else if (name == "Number") {
        ctx.define_properties_on(proto, number::proto_declarations());
        ctx.define_properties_on(cls, number::class_declarations());
    } else if (name == "Boolean") {
        ctx.define_properties_on(proto, boolean::proto_declarations());
    } else if (name == "Date") {
        ctx.define_properties_on(proto, date::proto_declarations());
        ctx.define_properties_on(cls, date::class_declarations());
    } else if (name == "Math") {
        ctx.define_properties_on(cls, math::declarations());
    } else if (name == "NetStream") {
        ctx.define_properties_on(proto, net_stream::proto_declarations());
    } else if (name == "Video") {
        ctx.define_properties_on(proto, video::proto_declarations());
    } else if (name == "XMLNode") {
        ctx.define_properties_on(proto, xml_node::proto_declarations());
    } else if (name == "XML") {
        ctx.define_properties_on(proto, xml::proto_declarations());
    } else if (name == "MovieClipLoader") {
        ctx.define_properties_on(proto, movie_clip_loader::proto_declarations());
    } else if (name == "LoadVars") {
        ctx.define_properties_on(proto, load_vars::proto_declarations());
    } else if (name == "SharedObject") {
        ctx.define_properties_on(proto, shared_object::proto_declarations());
        ctx.define_properties_on(cls, shared_object::class_declarations());
    } else if (name == "BitmapData") {
        ctx.define_properties_on(proto, bitmap_data::proto_declarations());
        ctx.define_properties_on(cls, bitmap_data::class_declarations());
    } else if (name == "TextFormat") {
        ctx.define_properties_on(proto, text_format::proto_declarations());
    } else if (name == "TextField") {
        ctx.define_properties_on(proto, text_field::proto_declarations());
    } else if (name == "TextField.StyleSheet") {
        ctx.define_properties_on(proto, style_sheet::proto_declarations());
    } else if (name == "Button") {
        ctx.define_properties_on(proto, button::proto_declarations());
    } else if (name == "BitmapFilter") {
        // The filter classes share one lookup by name. An empty table means that the name is not
        // one of them, and the chain goes on. BitmapFilter itself is tested before this.
        ctx.define_properties_on(proto, bitmap_filter::proto_declarations());
    } else if (!filter_classes::proto_declarations(name).empty()) {
        ctx.define_properties_on(proto, filter_classes::proto_declarations(name));
    } else if (name == "Color") {
        ctx.define_properties_on(proto, color::proto_declarations());
    } else if (name == "ColorTransform") {
        ctx.define_properties_on(proto, color_transform::proto_declarations());
    } else if (name == "Transform") {
        ctx.define_properties_on(proto, transform::proto_declarations());
    } else if (name == "XMLSocket") {
        ctx.define_properties_on(proto, xml_socket::proto_declarations());
    } else if (name == "NetConnection") {
        ctx.define_properties_on(proto, net_connection::proto_declarations());
    } else if (name == "LocalConnection") {
        ctx.define_properties_on(proto, local_connection::proto_declarations());
    } else if (name == "ExternalInterface") {
        ctx.define_properties_on(cls, external_interface::class_declarations());
    } else if (name == "FileReference") {
        ctx.define_properties_on(proto, file_reference::proto_declarations());
    } else if (name == "FileReferenceList") {
        ctx.define_properties_on(proto, file_reference::list_proto_declarations());
    } else if (name == "Key") {
        ctx.define_properties_on(cls, key::declarations());
    } else if (name == "Mouse") {
        ctx.define_properties_on(cls, mouse::declarations());
    } else if (name == "Selection") {
        ctx.define_properties_on(cls, selection::declarations());
    } else if (name == "Stage") {
        ctx.define_properties_on(cls, stage::declarations());
    } else if (name == "TextSnapshot") {
        ctx.define_properties_on(proto, text_snapshot::proto_declarations());
    } else if (name == "Sound") {
        ctx.define_properties_on(proto, sound::proto_declarations());
    } else if (name == "Camera") {
        ctx.define_properties_on(proto, camera::proto_declarations());
        ctx.define_properties_on(cls, camera::class_declarations());
    } else if (name == "Microphone") {
        ctx.define_properties_on(proto, microphone::proto_declarations());
        ctx.define_properties_on(cls, microphone::class_declarations());
    } else if (name == "PrintJob") {
        ctx.define_properties_on(proto, print_job::proto_declarations());
    } else {
        // What no branch above knows is handed over with the same arguments, so the receiver also
        // has to cope with a null proto, for instance for System and Accessibility.
        system::define_class_members(ctx, name, proto, cls);
    }
}

// One entry of the class list: a class (with its order flag and super
// prototype, by name) or a plain object.
struct ClassSpec {
    // The key under which create() files the result in its maps. A dotted name is one flat key
    // here: the object becomes a member of its owner only in the later steps.
    std::string_view name;
    bool is_object = false;
    // Passed through build_class() to build_class_object(). It has no effect on a plain object,
    // which does not go that way.
    bool order = false;
    // The super class must stand earlier in the list, because its prototype is looked up while the
    // list is walked. A plain object cannot be named here, as it has no prototype on file.
    std::string_view super = {};  // empty: Object.prototype
    // Used only when filter_classes::payload() gives nothing for the name.
    Payload payload = Payload::Placeholder;
};

// Each row gives name, is_object, order, super and payload, with the rest left at their defaults:
// {"Color", false, true, {}, Payload::Color} is a class with its order flag set that inherits from
// Object.prototype. The order of the rows matters for super classes: XML follows XMLNode, and the
// filters follow BitmapFilter. Object and Function are absent because create() builds them by hand
// before this list.
constexpr ClassSpec CLASSES[] = {
    {"Button"},
    {"MovieClip", false, true},
    {"Sound", false, false, {}, Payload::Sound},
    {"TextField.StyleSheet", false, false, {}, Payload::StyleSheet},
    {"TextField"},
    {"TextFormat", false, false, {}, Payload::TextFormat},
    {"Array", false, false, {}, Payload::Array},
    {"Color", false, true, {}, Payload::Color},
    {"XMLNode", false, false, {}, Payload::XmlNode},
    {"String", false, false, {}, Payload::String},
    {"Number", false, false, {}, Payload::Number},
    {"Boolean", false, false, {}, Payload::Boolean},
    {"LoadVars", false, false, {}, Payload::LoadVars},
    {"LocalConnection", false, false, {}, Payload::LocalConnection},
    {"ColorTransform", false, false, {}, Payload::ColorTransform},
    {"ExternalInterface", false, true},
    {"MovieClipLoader", false, false, {}, Payload::MovieClipLoader},
    {"Video"},
    {"NetStream", false, false, {}, Payload::NetStream},
    {"NetConnection", false, false, {}, Payload::NetConnection},
    {"XMLSocket", false, true, {}, Payload::XmlSocket},
    {"XML", false, false, "XMLNode", Payload::Xml},
    {"Date", false, false, {}, Payload::Date},
    {"Transform", false, false, {}, Payload::Transform},
    {"BitmapFilter"},
    {"BlurFilter", false, false, "BitmapFilter"},
    {"BevelFilter", false, false, "BitmapFilter"},
    {"GlowFilter", false, false, "BitmapFilter"},
    {"DropShadowFilter", false, false, "BitmapFilter"},
    {"ColorMatrixFilter", false, false, "BitmapFilter"},
    {"DisplacementMapFilter", false, false, "BitmapFilter"},
    {"ConvolutionFilter", false, false, "BitmapFilter"},
    {"GradientBevelFilter", false, false, "BitmapFilter"},
    {"GradientGlowFilter", false, false, "BitmapFilter"},
    {"BitmapData", false, false, {}, Payload::BitmapData},
    {"FileReference", false, true, {}, Payload::FileReference},
    {"FileReferenceList", false, true, {}, Payload::FileReferenceList},
    {"SharedObject", false, true, {}, Payload::SharedObject},
    {"Selection", true},
    {"Camera", false, true},
    {"Microphone", false, true},
    {"PrintJob"},
    {"TextSnapshot", false, false, {}, Payload::TextSnapshot},
    {"System", true},
    {"System.security", true},
    {"System.capabilities", true},
    {"System.IME", true},
    {"System.Product", false, false, {}, Payload::Product},
    {"Math", true},
    {"SoundCodec", true},
    {"Mouse", true},
    {"Key", true},
    {"Stage", true},
    {"Accessibility", true},
    {"TextRenderer"},
    {"StageCapture", false, false, {}, Payload::StageCapture},
    {"ActionGenerator", false, true},
    {"Configuration", false, true},
    {"AssetCache", false, true},
    {"RemoteLSOUsage", false, true},
};

constexpr uint16_t DE = Attribute::DONT_ENUM;

// The `_global` names in table order.
constexpr std::array<std::string_view, 63> GLOBAL_NAMES{
    "ASnative",
    "Object",
    "Function",
    "NaN",
    "Infinity",
    "MovieClip",
    "XMLSocket",
    "AsBroadcaster",
    "Color",
    "NetConnection",
    "NetStream",
    "Camera",
    "Microphone",
    "SharedObject",
    "ContextMenuItem",
    "ContextMenu",
    "Error",
    "AsSetupError",
    "AssetCache",
    "RemoteLSOUsage",
    "ASSetPropFlags",
    "ASSetNative",
    "ASSetNativeAccessor",
    "escape",
    "unescape",
    "parseInt",
    "parseFloat",
    "trace",
    "updateAfterEvent",
    "isNaN",
    "isFinite",
    "setInterval",
    "clearTimeout",
    "clearInterval",
    "setTimeout",
    "o",
    "Number",
    "Boolean",
    "Date",
    "String",
    "Array",
    "Math",
    "Sound",
    "XMLNode",
    "XML",
    "LoadVars",
    "Selection",
    "Mouse",
    "Key",
    "Button",
    "TextField",
    "TextFormat",
    "Stage",
    "Video",
    "Accessibility",
    "SoundCodec",
    "System",
    "flash",
    "textRenderer",
    "LocalConnection",
    "MovieClipLoader",
    "PrintJob",
    "TextSnapshot",
};

}  // namespace

// The span refers to a static table, so it stays valid for the whole run. Its order is the order
// in which create() defines the members of `_global`.
std::span<const std::string_view> GlobalEnv::global_names() { return GLOBAL_NAMES; }

// Tells the collector what the environment keeps alive. A reference added to GlobalEnv has to be
// visited here too, or its object can be freed while the environment still points to it.
void GlobalEnv::trace(gc::Tracer& t) const {
    t.visit(global);
    t.visit(scope);
    for (const auto& e : constructor_registry.entries()) {
        // The registry holds its names and constructors as plain handles, so both halves of an
        // entry are visited. A registered class stays alive even when no script variable refers to
        // it.
        t.visit(e.name.repr());
        e.value.trace(t);
    }
    for (const auto* m :
         {&object_proto, &object_class, &function_proto, &array_class, &xml_node_class, &xml_class,
          &shared_object_class, &date_class, &file_reference_proto, &string_class, &string_proto})
        t.visit(*m);
    // These functions are held on their own account, so they survive a script that deletes or
    // replaces them on the String prototype.
    for (const auto& m : string_methods) t.visit(m);
}

void GlobalEnv::create(gc::Mutation& mc, common::StringContext& s, GlobalEnv& env) {
    // The new objects are linked from the bottom up and kept in locals, which trace() does not
    // see, until step 10 stores them. Apart from string_methods, env is written only there. The
    // steps depend on each other: functions need the Function prototype, subclasses their super
    // class, `_global` the finished classes.
    const uint16_t hidden = Attribute::DONT_ENUM | Attribute::DONT_DELETE;
    auto key = [&](std::string_view n) { return AvmString(s.intern_static(n)); };
    // 1. The two root prototypes.
    Object object_proto = obj::new_without_proto(mc);
    // Both start without a parent because each is needed before the other is complete: Object's
    // functions inherit from this one, while this one inherits from Object.prototype. Step 4
    // closes the circle.
    Object fn_proto = obj::new_without_proto(mc);
    // Functions that the tables define through this context get fn_proto as the object they
    // inherit from, so it must exist before the first table is applied, even while it is still
    // empty.
    DeclContext ctx{s, fn_proto, object_proto};
    // 2. Object.
    Object object_class = fn::build_class_object(s, make_payload(mc, Payload::Object), Value(fn_proto),
                                                 object_proto, Value(), false);
    ctx.define_properties_on(object_proto, object::proto_declarations());
    ctx.define_properties_on(object_class, object::class_declarations());
    // 3. Function, whose prototype is the Function prototype itself.
    Object function_class = fn::build_class_object(s, make_payload(mc, Payload::Function), Value(fn_proto),
                                                   fn_proto, Value(), false);
    ctx.define_properties_on(fn_proto, function::proto_declarations());
    // 4. Their constructors, and the Function prototype's own prototype.
    obj::define_value(mc, object_class, s.common().str_constructor, Value(function_class), hidden);
    // Function is its own constructor. Both classes were built with an undefined constructor,
    // since function_class did not exist when Object was made and cannot be an argument of its own
    // creation. The classes of step 6 get it through build_class() instead.
    obj::define_value(mc, function_class, s.common().str_constructor, Value(function_class), hidden);
    // Without this link the chain of a function would end at the Function prototype, and functions
    // would not inherit the members of Object.prototype.
    obj::define_value(mc, fn_proto, s.common().str___proto__, Value(object_proto), hidden);
    // 5. The package objects.
    auto package = [&] { return obj::new_impl(s, Value(object_proto), NativeObject::none()); };
    // Holds packages, plain objects and classes together, keyed by full name. The keys are views
    // of string literals, so they outlive the map.
    std::map<std::string_view, Object> named;
    for (std::string_view p : {"flash", "flash.external", "flash.geom", "flash.filters", "flash.display",
                               "flash.net", "flash.text", "flash.automation"})
        named[p] = package();
    // 6. The classes and objects.
    std::map<std::string_view, Object> protos;
    // One pass in list order builds each class completely, members included, before the next one
    // starts. Only classes enter protos; plain objects go into named alone.
    for (const ClassSpec& c : CLASSES) {
        if (c.is_object) {
            // The Stage object carries the Stage native, which gives it `frameRate`.
            const NativeObject native =
                c.name == "Stage" ? NativeObject::of(NativeKind::Stage) : NativeObject::none();
            named[c.name] = obj::new_impl(s, Value(object_proto), native);
            // The null first object stands for the missing prototype. The members go on the object
            // itself, which is passed in the place of the class.
            define_class_members(ctx, c.name, Object(), named[c.name]);
            continue;
        }
        Value super = Value(object_proto);
        // at() throws when the super class is not built yet, so a wrong order in the list fails on
        // the first run and does not give a class with the wrong parent.
        if (!c.super.empty()) super = Value(protos.at(c.super));
        // The filter classes choose their payload by name, which is why their rows in the list
        // carry none. A null answer falls back to the payload of the row.
        gc::Gc<FunctionObject> fn_payload = filter_classes::payload(mc, c.name);
        if (!fn_payload) fn_payload = make_payload(mc, c.payload);
        auto [proto, cls] = ctx.build_class(fn_payload, super, c.order, Value(function_class));
        protos[c.name] = proto;
        named[c.name] = cls;
        // The tables come after build_class(), so the members follow the properties that it puts
        // on the prototype and the class.
        define_class_members(ctx, c.name, proto, cls);
        if (c.name == "String") {
            // The built-in String methods are the functions the String
            // prototype's table put there.
            env.string_methods.clear();
            // The list keeps the function objects themselves, in property order, and skips entries
            // whose data is not a function. It is filled once, while the prototype is still
            // untouched by scripts: when a script later replaces toUpperCase, the list still holds
            // the built-in one, so the two can be told apart by identity.
            for (const auto& e : proto->properties.entries())
                if (Object f = e.value.data.object_or_null(); f && fn::as_function(f))
                    env.string_methods.emplace_back(mc, f.gc());
        }
    }
    // 7. `_global` and its table.
    Object global = obj::new_without_proto(mc);
    // at() throws on a name that was not built, so a misspelt name in the steps below stops the
    // creation at once.
    auto cls = [&](std::string_view n) { return Value(named.at(n)); };
    // For names that have no class or object in named. A name with no declaration either still
    // becomes a member, holding null and left out of enumeration, so it keeps its place in the
    // order.
    auto pending = [&](std::string_view n) {
        if (auto d = globals::global_declaration(n)) return *d;
        return Declaration::constant(n, Value::null(), DE);
    };
    // Gives null without asking for a declaration, for the names that are listed by hand below.
    auto null_placeholder = [&](std::string_view n) { return Declaration::constant(n, Value::null(), DE); };
    // clearTimeout is the clearInterval function itself.
    Object clear_interval = function_of(
        s, Executable::of_native(globals::global_declaration("clearInterval")->function), fn_proto);
    // The rows are collected first and defined in one go, so `_global` gets its members in the
    // order of GLOBAL_NAMES, whatever order the classes were built in. The branches are tried from
    // the top: the special names must come before the general lookup in named.
    std::vector<Declaration> table;
    table.reserve(GLOBAL_NAMES.size());
    for (std::string_view n : GLOBAL_NAMES) {
        if (n == "Object") {
            // Object and Function were built by hand and are not in named, so they need branches
            // of their own.
            table.push_back(Declaration::constant(n, Value(object_class), DE));
        } else if (n == "Function") {
            // The extra attribute hides the name from code below SWF 6. It is needed because the
            // environment is shared with such older versions.
            table.push_back(Declaration::constant(n, Value(function_class), DE | Attribute::VISIBLE_FROM_6));
        } else if (n == "NaN") {
            // The null third argument means there is no setter.
            table.push_back(Declaration::function_getter(n, nan_getter, nullptr, DE));
        } else if (n == "Infinity") {
            table.push_back(Declaration::function_getter(n, infinity_getter, nullptr, DE));
        } else if (n == "AsBroadcaster" || n == "ContextMenuItem" || n == "ContextMenu" || n == "Error" ||
                   n == "AsSetupError" || n == "trace" || n == "o") {
            table.push_back(null_placeholder(n));
        } else if (n == "clearTimeout" || n == "clearInterval") {
            // Both names hold one and the same function object, so comparing them in a script
            // gives true. Two separate declarations would make two functions.
            table.push_back(Declaration::constant(n, Value(clear_interval), DE));
        } else if (n == "flash") {
            table.push_back(Declaration::constant(n, cls("flash"), DE));
        } else if (n == "textRenderer") {
            // The member starts with a small letter and the class list uses a capital one, so the
            // general lookup below would not find it.
            table.push_back(Declaration::constant(n, cls("TextRenderer"), DE));
        } else if (named.contains(n)) {
            table.push_back(Declaration::constant(n, cls(n), DE));
        } else {
            // Mostly plain functions such as parseInt and isNaN, whose declarations come from
            // globals::global_declaration().
            table.push_back(pending(n));
        }
    }
    // `_global` was created without a parent, so these rows are what it starts with.
    ctx.define_properties_on(global, table);
    // 8. The packages' members.
    auto put = [&](std::string_view owner, std::string_view member, Value v, uint16_t attrs = 0) {
        // Attributes default to 0, so unlike most rows of `_global` these members are enumerable
        // and can be deleted and overwritten. The owner must be in named already, or at() throws.
        obj::define_value(mc, named.at(owner), key(member), v, attrs);
    };
    constexpr std::pair<std::string_view, std::string_view> PACKAGES[] = {{"text", "flash.text"},
                                                                          {"display", "flash.display"},
                                                                          {"filters", "flash.filters"},
                                                                          {"geom", "flash.geom"},
                                                                          {"net", "flash.net"},
                                                                          {"external", "flash.external"},
                                                                          {"automation", "flash.automation"}};
    // Joins the packages into a tree: the object filed as "flash.text" becomes the member text of
    // flash. Until now the dotted keys were only names in the map.
    for (const auto& [member, full] : PACKAGES) put("flash", member, cls(full));
    for (std::string_view n : {"StageCapture", "ActionGenerator", "Configuration"})
        put("flash.automation", n, cls(n));
    put("flash.display", "BitmapData", cls("BitmapData"));
    put("flash.external", "ExternalInterface", cls("ExternalInterface"));
    for (std::string_view n :
         {"BitmapFilter", "DropShadowFilter", "BlurFilter", "GlowFilter", "BevelFilter", "GradientGlowFilter",
          "GradientBevelFilter", "ConvolutionFilter", "ColorMatrixFilter", "DisplacementMapFilter"})
        put("flash.filters", n, cls(n));
    // These three have no class here. The members exist and hold null, so reading flash.geom.Point
    // gives null and not undefined.
    for (std::string_view n : {"Rectangle", "Point", "Matrix"}) put("flash.geom", n, Value::null());
    put("flash.geom", "ColorTransform", cls("ColorTransform"));
    put("flash.geom", "Transform", cls("Transform"));
    put("flash.net", "FileReference", cls("FileReference"));
    put("flash.net", "FileReferenceList", cls("FileReferenceList"));
    // The same class object that `_global` has as textRenderer, not a second one.
    put("flash.text", "TextRenderer", cls("TextRenderer"));
    // 9. System's members; TextField.StyleSheet.
    put("System", "capabilities", cls("System.capabilities"));
    // System.Product is the one class among these four; the others are plain objects. All of them
    // were built in step 6 under their dotted names and become reachable from System only here.
    put("System", "Product", cls("System.Product"));
    put("System", "security", cls("System.security"));
    put("System", "IME", cls("System.IME"));
    // Unlike the other members put here, this one has attributes of its own. Until this line the
    // class is only in the map, since `_global` has no entry for the dotted name.
    put("TextField", "StyleSheet", cls("TextField.StyleSheet"), 0x501);
    // 10. The scope and the references.
    env.global.set(mc, global.gc());
    // The outermost scope: its values are the members of `_global`, and its null parent ends the
    // lookup of a variable.
    env.scope.set(mc, mc.alloc<Scope>(mc, ScopeKind::Global, global, nullptr));
    env.object_proto.set(mc, object_proto.gc());
    env.object_class.set(mc, object_class.gc());
    env.function_proto.set(mc, fn_proto.gc());
    env.array_class.set(mc, named.at("Array").gc());
    env.xml_node_class.set(mc, named.at("XMLNode").gc());
    env.xml_class.set(mc, named.at("XML").gc());
    env.shared_object_class.set(mc, named.at("SharedObject").gc());
    env.date_class.set(mc, named.at("Date").gc());
    // Taken from protos, where step 6 put it, and not read back from the class. The environment
    // keeps this object even if a script later changes the prototype member of the class.
    env.file_reference_proto.set(mc, protos.at("FileReference").gc());
    env.string_class.set(mc, named.at("String").gc());
    env.string_proto.set(mc, protos.at("String").gc());
}

// ---- broadcasts ----

Result<bool> broadcast_internal(Activation& a, Object broadcaster, std::span<const Value> args,
                                AvmString method) {
    // Reads `_listeners` as a script would, so a getter may run and fail; the error then goes to
    // the caller. A value that is not an object means nobody listens, which is false and not an
    // error.
    auto listeners = VINDLE_TRY(obj::get(a, broadcaster, a.str("_listeners")));
    Object list = listeners.object_or_null();
    if (!list) return false;
    auto len = VINDLE_TRY(obj::length(a, list));
    std::vector<Value> snapshot;
    // The listeners are copied before the first call, because a listener may add or remove
    // entries. With A and B registered and A removing itself when called, B would move to index 0
    // and be skipped if the list were read while calling. From the copy B is still called. A
    // listener added during the broadcast has to wait for the next one.
    for (int32_t i = 0; i < len; ++i) snapshot.push_back(obj::get_element(a, list, i));
    bool handled = false;
    for (const Value& v : snapshot) {
        auto o = VINDLE_TRY(v.coerce_to_object(a));
        // An entry that gives no object is passed over and does not count as handled.
        if (!o) continue;
        // An error in one listener ends the broadcast: the listeners after it are not called, and
        // the caller gets the error in place of a bool.
        VINDLE_TRY_VOID(fn::call_method(a, o, method, args, CallReason::Special));
        // Set after a call that did not fail, whatever it returned. The result says that somebody
        // was called, not that somebody dealt with the event.
        handled = true;
    }
    return handled;
}

void Avm1::notify_system_listeners(UpdateContext& context, DisplayObject clip, std::string_view broadcaster,
                                   std::string_view method, std::span<const Value> args) {
    // The clip decides which version group's environment receives the broadcast. Without a clip
    // version 7 is used, so only listeners in that group's environment are reached.
    const uint8_t version = clip ? clip->base().swf_version() : 7;
    GlobalEnv& env = global_env(version);
    Object global(env.global.get());
    ActivationId id;
    id.name = "[System Listeners]";
    // The activation gives the lookups and calls below something to run in, with the global scope
    // and `_global` as this.
    Activation a(context, std::move(id), version, env.scope.get(), constant_pool.get(), clip, Value(global));
    auto b = obj::get(a, global, a.str(broadcaster));
    if (!b) {
        log().warn("System listeners: reading {} failed ({}); the broadcast is skipped", broadcaster,
                   debug_string(b.error()));
        // Resets the flag on the early way out too, so that it does not keep the answer of an
        // earlier mouse event.
        if (broadcaster == "Mouse") mouse_listener_called = false;
        return;
    }
    // A script can delete or overwrite the broadcaster. Undefined and null become an empty object,
    // which has no `_listeners`, so the broadcast below finds nobody and gives false without a
    // special case.
    Object target = b->is_nullish() ? obj::new_without_proto(a.gc()) : Object();
    if (!target) {
        auto o = b->coerce_to_object_or_bare(a);
        // If the conversion itself fails, an empty object takes its place for the same reason.
        target = o ? *o : obj::new_without_proto(a.gc());
    }
    auto r = broadcast_internal(a, target, args, a.str(method));
    // A failed broadcast counts as not called, even when some listeners ran before the error. The
    // error is not passed on, as this method returns nothing. Other broadcasters leave the flag
    // alone.
    if (broadcaster == "Mouse") mouse_listener_called = r && *r;
}

void Avm1::register_constructor(gc::Mutation& mc, uint8_t swf_version, AvmString name,
                                std::optional<Object> constructor) {
    // Each version group has its own registry, so a class registered at version 6 is not found at
    // version 8. No constructor and a null constructor both mean that the name is to be removed.
    GlobalEnv& env = global_env(swf_version);
    PropertyName n(name);
    // The registry lives in the runtime's root: what enters it is marked.
    mc.barrier(name.repr().get());
    // The barriers come before the entries are changed, because the registry's plain handles do
    // not announce writes to the collector by themselves. Without them a constructor stored during
    // a marking phase could be missed and freed.
    if (constructor && *constructor) mc.barrier(reinterpret_cast<const gc::Object*>(constructor->get()));
    if (swf_version < 7) {
        // Below SWF 7 names match without regard to case, and the loop runs until no match is
        // left. Registering "foo" after "Foo" first drops "Foo", so a single entry remains and a
        // lookup of either spelling finds the new constructor. With no constructor given, the loop
        // alone does the removal.
        while (env.constructor_registry.remove(n, false)) {
        }
        if (constructor && *constructor) env.constructor_registry.insert(n, Value(*constructor));
        return;
    }
    if (!constructor || !*constructor) {
        // From SWF 7 on case counts, so at most the entry with exactly this spelling goes:
        // removing "foo" leaves "Foo" registered.
        env.constructor_registry.remove(n, true);
        return;
    }
    env.constructor_registry.insert(n, Value(*constructor));
}

std::optional<Object> Avm1::registered_constructor(uint8_t swf_version, AvmString name) {
    GlobalEnv& env = global_env(swf_version);
    // Uses the same case rule as the registration: exact from version 7, without regard to case
    // below. An unknown name and an entry that holds no object both give nullopt, so a caller that
    // gets a value has a usable object.
    const Value* v = env.constructor_registry.get(PropertyName(name), swf_version >= 7);
    if (!v) return std::nullopt;
    Object o = v->object_or_null();
    if (!o) return std::nullopt;
    return o;
}

// ---- class lookup by path ----

std::optional<Value> Activation::object_prototype() {
    // The two hashes are computed on the first call and kept, since they depend on the text alone.
    // Together with the caches in Avm1 they shorten the repeated lookups of Object and its
    // prototype.
    static const uint64_t OBJECT_HASH = name_hash(wstr::WStr("Object"));
    static const uint64_t PROTOTYPE_HASH = name_hash(wstr::WStr("prototype"));
    const auto& c = strings().common();
    Avm1& vm = avm1();
    Object global = global_object();
    auto ctor =
        obj::get_data(global, PropertyName(c.str_Object, OBJECT_HASH), swf_version, vm.object_ctor_cache);
    // When `_global` has no Object, the prototype member of `_global` itself is read, as
    // resolve_prototype() does for a single missing name. The two must agree, since this is the
    // same lookup for the path "Object".
    if (!ctor) return obj::get_data(global, PropertyName(c.str_prototype, PROTOTYPE_HASH), swf_version);
    // A script may have put a number or a string in the place of Object. There is no prototype to
    // find then, and this case does not take the fallback above.
    if (ctor->kind() != ValueKind::Object) return std::nullopt;
    // A second cache, because this lookup is for another name on another object than the first.
    return obj::get_data(ctor->as_object_raw(), PropertyName(c.str_prototype, PROTOTYPE_HASH), swf_version,
                         vm.object_proto_cache);
}

std::optional<Value> Activation::resolve_prototype(std::span<const std::string_view> names) {
    // Walks down from `_global` by name: {"flash", "geom", "Transform"} goes through flash and
    // flash.geom to the class and gives its prototype member. Only data lookups are used, which
    // take no activation and return no error.
    Object cur = global_object();
    const AvmString proto_name = strings().common().str_prototype;
    if (names.size() == 1) {
        // The fallback is for a path of one name only. With a longer path a missing step gives
        // nullopt, and so does a name that exists but holds no object.
        auto v = obj::get_data(cur, str(names[0]), swf_version);
        if (!v) return obj::get_data(cur, proto_name, swf_version);
    }
    for (std::string_view n : names) {
        auto v = obj::get_data(cur, str(n), swf_version);
        if (!v || v->kind() != ValueKind::Object) return std::nullopt;
        cur = v->as_object_raw();
    }
    // The result is whatever the member holds, so the caller still has to check that it is an
    // object. An empty path gives the prototype member of `_global`.
    return obj::get_data(cur, proto_name, swf_version);
}

Result<Value> Activation::instantiate_class_as_script(std::span<const std::string_view> names,
                                                      std::span<const Value> args) {
    // Follows the path as script code would: getters on the way may run, and their errors, like
    // those of the constructor, go to the caller.
    Object cur = global_object();
    for (std::string_view n : names) {
        auto v = VINDLE_TRY(obj::get(*this, cur, str(n)));
        // A step that holds no object does not stop the walk. It goes on from the converted or
        // bare object, so a path that leads nowhere ends at something that is no function and
        // gives undefined, not an error.
        auto o = VINDLE_TRY(v.coerce_to_object_or_bare(*this));
        cur = o;
    }
    // A script can overwrite a class with an ordinary object. Nothing is constructed then, and the
    // result is undefined.
    if (!fn::as_function(cur)) return Value();
    return fn::construct(*this, cur, args);
}

Result<std::optional<Value>> Activation::instantiate_class_fast(std::span<const std::string_view> names,
                                                                std::span<const Value> args) {
    // Follows the path by data lookups only, so nothing runs before the constructor does. There
    // are two kinds of empty answer: no value means that the path could not be followed this way,
    // while a value holding undefined means that its end was reached and is not a function.
    Object cur = global_object();
    for (std::string_view n : names) {
        auto v = obj::get_data(cur, str(n), swf_version);
        // The check is stricter than in instantiate_class_as_script(), which converts such a value
        // and goes on. Here the caller learns that the path broke off and can decide what to do
        // next.
        if (!v || v->kind() != ValueKind::Object) return std::optional<Value>();
        cur = v->as_object_raw();
    }
    if (!fn::as_function(cur)) return std::optional<Value>(Value());
    // The constructor may be script code and can fail. Its error is returned as an error and not
    // as the empty answer, so a caller does not mistake it for a broken path and construct a
    // second time.
    auto r = VINDLE_TRY(fn::construct(*this, cur, args));
    return std::optional<Value>(r);
}

}  // namespace vindle::avm1
