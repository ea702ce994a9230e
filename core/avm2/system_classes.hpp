#pragma once
// The classes of the built-in library that native code reaches directly:
// `SystemClasses` holds their class objects, `SystemClassDefs` their class
// definitions. Both are filled once during `Avm2::load_player_globals`; until a
// field is filled it holds the Object class object (or the Object definition).
// After start-up every field is a plain read: `activation.avm2().classes().type_error`.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "core/avm2/class.hpp"
#include "core/avm2/object/class_object.hpp"

namespace vindle::avm2 {

// How a field of `SystemClasses` gets its value:
//   Start:   by the bootstrap of Object and Class, by Function's class
//            initializer, by the Vector set-up, or never (the broadcast filter)
//   Builtin: by name lookup after the top-level script loaded
//   Native:  by name lookup after the rest of the library loaded
enum class SystemClassPhase : uint8_t { Start, Builtin, Native };

// X(field, package, class name, phase), in the record's order.
// clang-format off
#define VINDLE_AVM2_SYSTEM_CLASSES(X) \
    X(object, "", "Object", Start) \
    X(function, "", "Function", Start) \
    X(class_, "", "Class", Start) \
    X(string, "", "String", Builtin) \
    X(boolean, "", "Boolean", Builtin) \
    X(number, "", "Number", Builtin) \
    X(int_, "", "int", Builtin) \
    X(uint, "", "uint", Builtin) \
    X(namespace_, "", "Namespace", Builtin) \
    X(array, "", "Array", Builtin) \
    X(movie_clip, "flash.display", "MovieClip", Native) \
    X(frame_label, "flash.display", "FrameLabel", Native) \
    X(scene, "flash.display", "Scene", Native) \
    X(application_domain, "flash.system", "ApplicationDomain", Native) \
    X(event, "flash.events", "Event", Native) \
    X(full_screen_event, "flash.events", "FullScreenEvent", Native) \
    X(video, "flash.media", "Video", Native) \
    X(xml, "", "XML", Builtin) \
    X(xml_list, "", "XMLList", Builtin) \
    X(broadcast_filter, "", "Object", Start) \
    X(shape, "flash.display", "Shape", Native) \
    X(text_field, "flash.text", "TextField", Native) \
    X(text_format, "flash.text", "TextFormat", Native) \
    X(graphics, "flash.display", "Graphics", Native) \
    X(loader, "flash.display", "Loader", Native) \
    X(loader_info, "flash.display", "LoaderInfo", Native) \
    X(byte_array, "flash.utils", "ByteArray", Native) \
    X(stage, "flash.display", "Stage", Native) \
    X(sprite, "flash.display", "Sprite", Native) \
    X(simple_button, "flash.display", "SimpleButton", Native) \
    X(reg_exp, "", "RegExp", Native) \
    X(vector, "__AS3__.vec", "Vector", Builtin) \
    X(object_vector, "__AS3__.vec", "Vector$object", Start) \
    X(sound_transform, "flash.media", "SoundTransform", Native) \
    X(sound_channel, "flash.media", "SoundChannel", Native) \
    X(bitmap, "flash.display", "Bitmap", Native) \
    X(bitmap_data, "flash.display", "BitmapData", Native) \
    X(date, "", "Date", Native) \
    X(q_name, "", "QName", Builtin) \
    X(mouse_event, "flash.events", "MouseEvent", Native) \
    X(touch_event, "flash.events", "TouchEvent", Native) \
    X(progress_event, "flash.events", "ProgressEvent", Native) \
    X(http_status_event, "flash.events", "HTTPStatusEvent", Native) \
    X(text_event, "flash.events", "TextEvent", Native) \
    X(error_event, "flash.events", "ErrorEvent", Native) \
    X(io_error_event, "flash.events", "IOErrorEvent", Native) \
    X(security_error_event, "flash.events", "SecurityErrorEvent", Native) \
    X(transform, "flash.geom", "Transform", Native) \
    X(color_transform, "flash.geom", "ColorTransform", Native) \
    X(matrix, "flash.geom", "Matrix", Native) \
    X(matrix3d, "flash.geom", "Matrix3D", Native) \
    X(vector3d, "flash.geom", "Vector3D", Native) \
    X(perspective_projection, "flash.geom", "PerspectiveProjection", Native) \
    X(illegal_operation_error, "flash.errors", "IllegalOperationError", Native) \
    X(event_dispatcher, "flash.events", "EventDispatcher", Native) \
    X(rectangle, "flash.geom", "Rectangle", Native) \
    X(keyboard_event, "flash.events", "KeyboardEvent", Native) \
    X(point, "flash.geom", "Point", Native) \
    X(eval_error, "", "EvalError", Builtin) \
    X(range_error, "", "RangeError", Builtin) \
    X(reference_error, "", "ReferenceError", Builtin) \
    X(argument_error, "", "ArgumentError", Builtin) \
    X(syntax_error, "", "SyntaxError", Builtin) \
    X(type_error, "", "TypeError", Builtin) \
    X(verify_error, "", "VerifyError", Builtin) \
    X(definition_error, "", "DefinitionError", Builtin) \
    X(uninitialized_error, "", "UninitializedError", Builtin) \
    X(io_error, "flash.errors", "IOError", Native) \
    X(eof_error, "flash.errors", "EOFError", Native) \
    X(script_timeout_error, "flash.errors", "ScriptTimeoutError", Native) \
    X(uri_error, "", "URIError", Builtin) \
    X(security_error, "", "SecurityError", Builtin) \
    X(error, "", "Error", Builtin) \
    X(uncaught_error_events, "flash.events", "UncaughtErrorEvents", Native) \
    X(uncaught_error_event, "flash.events", "UncaughtErrorEvent", Native) \
    X(static_text, "flash.text", "StaticText", Native) \
    X(text_line_metrics, "flash.text", "TextLineMetrics", Native) \
    X(stage3d, "flash.display", "Stage3D", Native) \
    X(context3d, "flash.display3D", "Context3D", Native) \
    X(index_buffer3d, "flash.display3D", "IndexBuffer3D", Native) \
    X(vertex_buffer3d, "flash.display3D", "VertexBuffer3D", Native) \
    X(program3d, "flash.display3D", "Program3D", Native) \
    X(url_variables, "flash.net", "URLVariables", Native) \
    X(bevel_filter, "flash.filters", "BevelFilter", Native) \
    X(bitmap_filter, "flash.filters", "BitmapFilter", Native) \
    X(blur_filter, "flash.filters", "BlurFilter", Native) \
    X(color_matrix_filter, "flash.filters", "ColorMatrixFilter", Native) \
    X(convolution_filter, "flash.filters", "ConvolutionFilter", Native) \
    X(displacement_map_filter, "flash.filters", "DisplacementMapFilter", Native) \
    X(drop_shadow_filter, "flash.filters", "DropShadowFilter", Native) \
    X(glow_filter, "flash.filters", "GlowFilter", Native) \
    X(gradient_bevel_filter, "flash.filters", "GradientBevelFilter", Native) \
    X(gradient_glow_filter, "flash.filters", "GradientGlowFilter", Native) \
    X(texture, "flash.display3D.textures", "Texture", Native) \
    X(cube_texture, "flash.display3D.textures", "CubeTexture", Native) \
    X(rectangle_texture, "flash.display3D.textures", "RectangleTexture", Native) \
    X(morph_shape, "flash.display", "MorphShape", Native) \
    X(shader_input, "flash.display", "ShaderInput", Native) \
    X(shader_parameter, "flash.display", "ShaderParameter", Native) \
    X(net_status_event, "flash.events", "NetStatusEvent", Native) \
    X(shader_filter, "flash.filters", "ShaderFilter", Native) \
    X(status_event, "flash.events", "StatusEvent", Native) \
    X(async_error_event, "flash.events", "AsyncErrorEvent", Native) \
    X(context_menu_event, "flash.events", "ContextMenuEvent", Native) \
    X(file_reference, "flash.net", "FileReference", Native) \
    X(file_filter, "flash.net", "FileFilter", Native) \
    X(font, "flash.text", "Font", Native) \
    X(text_line, "flash.text.engine", "TextLine", Native) \
    X(sample_data_event, "flash.events", "SampleDataEvent", Native) \
    X(avm1_movie, "flash.display", "AVM1Movie", Native) \
    X(focus_event, "flash.events", "FocusEvent", Native) \
    X(game_input_event, "flash.events", "GameInputEvent", Native) \
    X(game_input_device, "flash.ui", "GameInputDevice", Native) \
    X(game_input_control, "flash.ui", "GameInputControl", Native) \
    X(dictionary, "flash.utils", "Dictionary", Native) \
    X(id3_info, "flash.media", "ID3Info", Native) \
    X(text_run, "flash.text", "TextRun", Native) \
    X(shared_object, "flash.net", "SharedObject", Native) \
    X(worker, "flash.system", "Worker", Native) \
    X(worker_domain, "flash.system", "WorkerDomain", Native) \
    X(message_channel, "flash.system", "MessageChannel", Native) \
    X(security_domain, "flash.system", "SecurityDomain", Native) \
    X(url_request_header, "flash.net", "URLRequestHeader", Native) \
    X(loader_context, "flash.system", "LoaderContext", Native)
// clang-format on

// The order in which the first phase looks its classes up (the top-level
// script's initializer runs on the first of them).
// clang-format off
#define VINDLE_AVM2_BUILTIN_LOOKUP_ORDER(X) \
    X(argument_error) X(array) X(boolean) X(definition_error) X(error) X(eval_error) X(int_) \
    X(namespace_) X(number) X(q_name) X(range_error) X(reference_error) X(security_error) \
    X(string) X(syntax_error) X(type_error) X(uint) X(uninitialized_error) X(uri_error) \
    X(verify_error) X(xml) X(xml_list) X(vector)
// clang-format on

// How a field of `SystemClassDefs` gets its value:
//   Start:    by the bootstrap (Object, Class, null, void)
//   Loaded:   by a domain lookup once every class of the library is loaded
//   Vector:   by the set-up of the specialized vector classes
//   Native:   by a domain lookup in the second phase
enum class SystemClassDefPhase : uint8_t { Start, Loaded, Vector, Native };

// X(field, package, class name, phase), in the record's order.
// clang-format off
#define VINDLE_AVM2_SYSTEM_CLASS_DEFS(X) \
    X(object, "", "Object", Start) \
    X(class_, "", "Class", Start) \
    X(function, "", "Function", Loaded) \
    X(null_, "", "null", Start) \
    X(void_, "", "void", Start) \
    X(array, "", "Array", Loaded) \
    X(boolean, "", "Boolean", Loaded) \
    X(int_, "", "int", Loaded) \
    X(generic_vector, "__AS3__.vec", "Vector", Loaded) \
    X(namespace_, "", "Namespace", Loaded) \
    X(number, "", "Number", Loaded) \
    X(string, "", "String", Loaded) \
    X(uint, "", "uint", Loaded) \
    X(xml, "", "XML", Loaded) \
    X(xml_list, "", "XMLList", Loaded) \
    X(number_vector, "__AS3__.vec", "Vector$double", Vector) \
    X(int_vector, "__AS3__.vec", "Vector$int", Vector) \
    X(uint_vector, "__AS3__.vec", "Vector$uint", Vector) \
    X(object_vector, "__AS3__.vec", "Vector$object", Vector) \
    X(bitmap, "flash.display", "Bitmap", Native) \
    X(bitmap_data, "flash.display", "BitmapData", Native) \
    X(igraphics_data, "flash.display", "IGraphicsData", Native) \
    X(graphics_bitmap_fill, "flash.display", "GraphicsBitmapFill", Native) \
    X(graphics_end_fill, "flash.display", "GraphicsEndFill", Native) \
    X(graphics_gradient_fill, "flash.display", "GraphicsGradientFill", Native) \
    X(graphics_path, "flash.display", "GraphicsPath", Native) \
    X(graphics_triangle_path, "flash.display", "GraphicsTrianglePath", Native) \
    X(graphics_solid_fill, "flash.display", "GraphicsSolidFill", Native) \
    X(graphics_shader_fill, "flash.display", "GraphicsShaderFill", Native) \
    X(graphics_stroke, "flash.display", "GraphicsStroke", Native) \
    X(cube_texture, "flash.display3D.textures", "CubeTexture", Native) \
    X(rectangle_texture, "flash.display3D.textures", "RectangleTexture", Native) \
    X(display_object, "flash.display", "DisplayObject", Native) \
    X(sprite, "flash.display", "Sprite", Native) \
    X(url_request_header, "flash.net", "URLRequestHeader", Native) \
    X(content_element, "flash.text.engine", "ContentElement", Native) \
    X(context_menu_item, "flash.ui", "ContextMenuItem", Native)
// clang-format on

// The order of the lookups once every class is loaded.
// clang-format off
#define VINDLE_AVM2_LOADED_DEF_LOOKUP_ORDER(X) \
    X(array) X(boolean) X(function) X(int_) X(namespace_) X(number) X(string) X(uint) X(xml) \
    X(xml_list) X(generic_vector)
// clang-format on

struct SystemClasses {
#define VINDLE_AVM2_SYSTEM_CLASS_FIELD(field, package, name, phase) ClassObject field;
    VINDLE_AVM2_SYSTEM_CLASSES(VINDLE_AVM2_SYSTEM_CLASS_FIELD)
#undef VINDLE_AVM2_SYSTEM_CLASS_FIELD

    // Every field holds `object` until it is filled.
    explicit SystemClasses(ClassObject object);
    void trace(gc::Tracer& t) const;
};

struct SystemClassDefs {
#define VINDLE_AVM2_SYSTEM_CLASS_DEF_FIELD(field, package, name, phase) gc::Gc<ClassData> field;
    VINDLE_AVM2_SYSTEM_CLASS_DEFS(VINDLE_AVM2_SYSTEM_CLASS_DEF_FIELD)
#undef VINDLE_AVM2_SYSTEM_CLASS_DEF_FIELD

    // Every field holds `object` until it is filled.
    explicit SystemClassDefs(gc::Gc<ClassData> object);
    void trace(gc::Tracer& t) const;
};

// One row of a record's table, for code that walks every field.
struct SystemClassRow {
    ClassObject SystemClasses::*field;
    std::string_view package;
    std::string_view name;
    SystemClassPhase phase;
};
struct SystemClassDefRow {
    gc::Gc<ClassData> SystemClassDefs::*field;
    std::string_view package;
    std::string_view name;
    SystemClassDefPhase phase;
};

inline constexpr SystemClassRow SYSTEM_CLASS_ROWS[] = {
#define VINDLE_AVM2_SYSTEM_CLASS_ROW(field, package, name, phase) \
    {&SystemClasses::field, package, name, SystemClassPhase::phase},
    VINDLE_AVM2_SYSTEM_CLASSES(VINDLE_AVM2_SYSTEM_CLASS_ROW)
#undef VINDLE_AVM2_SYSTEM_CLASS_ROW
};
inline constexpr SystemClassDefRow SYSTEM_CLASS_DEF_ROWS[] = {
#define VINDLE_AVM2_SYSTEM_CLASS_DEF_ROW(field, package, name, phase) \
    {&SystemClassDefs::field, package, name, SystemClassDefPhase::phase},
    VINDLE_AVM2_SYSTEM_CLASS_DEFS(VINDLE_AVM2_SYSTEM_CLASS_DEF_ROW)
#undef VINDLE_AVM2_SYSTEM_CLASS_DEF_ROW
};
inline constexpr size_t SYSTEM_CLASS_COUNT = std::size(SYSTEM_CLASS_ROWS);
inline constexpr size_t SYSTEM_CLASS_DEF_COUNT = std::size(SYSTEM_CLASS_DEF_ROWS);

// The class definition of `package`.`name` in `activation`'s domain, seen as
// the library sees it; a missing one stops the process.
gc::Gc<ClassData> lookup_system_class_def(Activation& activation, std::string_view package,
                                          std::string_view name);

// The first fill phase: the class objects of the top-level classes, then the
// specialized vector class objects. Runs the top-level script's initializer.
// `activation`'s domain is the library's; every failure stops the process.
void init_builtin_system_classes(Activation& activation);
// The second fill phase: every other class object, then the remaining class
// definitions. Runs the initializer of the library's main script.
void init_native_system_classes(Activation& activation);

}  // namespace vindle::avm2
