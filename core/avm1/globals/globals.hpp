#pragma once
// The built-in classes of ActionScript 1 and 2 written as natives: Object and
// Function, Array and its builder, the global functions with the ASnative
// registry, String, Number, Boolean, Math and Date. Each class module gives its
// declaration tables and its class payload; `GlobalEnv::create` applies them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/avm1/function.hpp"
#include "core/avm1/global_env.hpp"
#include "core/avm1/object.hpp"
#include "core/avm1/value.hpp"

namespace vindle {
namespace external {
struct Value;
struct Callback;
}  // namespace external
struct TimerCallback;
struct SocketHandle;
struct UpdateContext;
class NetStream;
namespace display_object {
class Video;
}
}  // namespace vindle

namespace vindle::avm1 {

// ---- Object and Function (globals/object.cpp) ----
namespace object {
std::span<const Declaration> proto_declarations();
std::span<const Declaration> class_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
// The class-101 dispatcher.
Result<Value> method(Activation& a, Object this_obj, std::span<const Value> args, uint16_t index);
Result<Value> to_locale_string(Activation& a, Object this_obj, std::span<const Value> args);
}  // namespace object

namespace function {
std::span<const Declaration> proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
Result<Value> call(Activation& a, Object this_obj, std::span<const Value> args);
Result<Value> apply(Activation& a, Object this_obj, std::span<const Value> args);
}  // namespace function

// `_global.ASSetPropFlags`.
Result<Value> as_set_prop_flags(Activation& a, Object this_obj, std::span<const Value> args);

// ---- Array (globals/array.cpp) ----

// The one way arrays are made: the `Array` prototype and constructor of one
// version group, read once.
class ArrayBuilder {
public:
    ArrayBuilder(Activation& a);
    ArrayBuilder(Activation& a, uint8_t swf_version);
    Object empty() const;
    Object with(std::span<const Value> values) const;
    // Gives an existing object the elements, "length" and the Array payload.
    static void init_with(Activation& a, Object o, std::span<const Value> values);
    // The prototype link and the constructor the arrays made here get.
    const std::optional<Value>& prototype() const { return proto_; }
    Object constructor() const { return constructor_; }

private:
    Activation& a_;
    std::optional<Value> proto_;
    Object constructor_;
};

namespace array {
inline constexpr uint32_t CASEINSENSITIVE = 1;
inline constexpr uint32_t DESCENDING = 2;
inline constexpr uint32_t UNIQUESORT = 4;
inline constexpr uint32_t RETURNINDEXEDARRAY = 8;
inline constexpr uint32_t NUMERIC = 16;

std::span<const Declaration> proto_declarations();
std::span<const Declaration> class_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
// The class-252 dispatcher.
Result<Value> method(Activation& a, Object this_obj, std::span<const Value> args, uint16_t index);
}  // namespace array

// ---- global functions and the ASnative registry (globals/global_functions.cpp) ----
namespace globals {
// The class-100 dispatcher: escape, unescape, parseInt, parseFloat, trace.
Result<Value> method(Activation& a, Object this_obj, std::span<const Value> args, uint16_t index);
// The `_global` declaration for a name this module serves, if any.
std::optional<Declaration> global_declaration(std::string_view name);
// `ASnative(classId, index)` as a value: a function, or undefined.
Value asnative(Activation& a, uint32_t class_id, uint32_t index);
Result<Value> get_depth(Activation& a, Object this_obj, std::span<const Value> args);
// The removal of a clip, button, text field or video by script: only objects at
// script depths (16384 and up), not already removed or pending removal, whose
// parent is a movie clip of an AVM1 movie.
void remove_display_object(Activation& a, DisplayObject d);
// Runs an AVM1 timer's callback (from the player's timer queue); false when the
// callback no longer has an object to run on.
bool fire_timer(UpdateContext& context, TimerCallback& callback);

// Pure text helpers (tested directly).
wstr::WString escape_text(wstr::WStr s, bool use_codepage);
wstr::WString unescape_text(wstr::WStr s, bool use_codepage);
// `parseInt(s)` or `parseInt(s, radix)`; a radix of nullopt is "no radix argument",
// NaN stands for an undefined or invalid one.
double parse_int(wstr::WStr s, std::optional<double> radix);
}  // namespace globals

// ---- String (globals/string.cpp) ----
namespace string {
std::span<const Declaration> proto_declarations();
std::span<const Declaration> class_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
}  // namespace string

// ---- Number, Boolean and Math (globals/number.cpp) ----
namespace number {
std::span<const Declaration> proto_declarations();
std::span<const Declaration> class_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
// The text of a number in a radix 2..36 (integers only beyond radix 10).
wstr::WString to_string_radix(double v, uint32_t radix);
}  // namespace number
namespace boolean {
std::span<const Declaration> proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
}  // namespace boolean
namespace math {
std::span<const Declaration> declarations();
Result<Value> method(Activation& a, Object this_obj, std::span<const Value> args, uint16_t index);
}  // namespace math

// ---- Key, and the listener lists of Key, Mouse and Selection (globals/key.cpp) ----
namespace key {
std::span<const Declaration> declarations();
// A native addListener and removeListener (the globals movie's AsBroadcaster
// replaces them where it runs).
std::span<const Declaration> listener_declarations();
}  // namespace key

// ---- Mouse (globals/mouse.cpp) ----
namespace mouse {
std::span<const Declaration> declarations();
}  // namespace mouse

// ---- Selection (globals/selection.cpp) ----
namespace selection {
std::span<const Declaration> declarations();
}  // namespace selection

// ---- TextSnapshot (globals/text_snapshot.cpp) ----
namespace text_snapshot {
std::span<const Declaration> proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
// Gives `self` the snapshot of `clip`'s static texts (MovieClip.getTextSnapshot).
void attach(Activation& a, Object self, DisplayObject clip);
}  // namespace text_snapshot

// ---- Stage (globals/stage.cpp) ----
namespace stage {
std::span<const Declaration> declarations();
// The built-in list of hosts whose movies may set `Stage.frameRate`.
std::vector<std::string> default_frame_rate_hosts();
// Whether a movie at `movie_url` may: http or https, and a host equal to an
// entry or below one ("www.example.com" below "example.com").
bool is_frame_rate_host(std::string_view movie_url, std::span<const std::string> hosts);
// Whether `name`, read or written on the Stage object by `a`, is the frame-rate
// extension: "frameRate" (without regard to case before SWF 7) in a movie
// from a listed host.
bool is_frame_rate(Activation& a, AvmString name);
Value get_frame_rate(Activation& a);
// ToNumber; a finite value clamped to 0.01..1000 becomes the player's rate
// unless the host fixed it.
Result<void> set_frame_rate(Activation& a, Value value);
// Tells the Stage listeners of level 0 that the display state changed.
void fire_fullscreen_event(UpdateContext& context);
}  // namespace stage

// ---- Date (globals/date.cpp) ----
namespace date {
std::span<const Declaration> proto_declarations();
std::span<const Declaration> class_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
// The class-103 dispatcher (256: the constructor body, 257: Date.UTC).
Result<Value> method(Activation& a, Object this_obj, std::span<const Value> args, uint16_t index);
// The string form of a time value ("Invalid Date" when not finite).
std::string to_string(Activation& a, double t);
// The calendar arithmetic on time values (milliseconds since 1970 UTC).
double day(double t);
double day_from_year(double y);
double year_from_time(double t);
int month_from_time(double t);
double date_from_time(double t);
int32_t week_day(double t);
int32_t hours(double t);
int32_t minutes(double t);
int32_t seconds(double t);
int32_t milliseconds(double t);
double time_clip(double x);
double make_day(double year, double month, double date);
double make_date(double year, double month, double date, double h, double mi, double s, double ms);
}  // namespace date

// ---- NetStream (globals/net_stream.cpp) ----
namespace net_stream {
std::span<const Declaration> proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
// The stream an AVM1 NetStream object holds (a null handle for other objects).
NetStream of(Object o);
}  // namespace net_stream

// ---- Video (globals/video.cpp) ----
namespace video {
std::span<const Declaration> proto_declarations();
// The video's script object, made on first use with the version's Video.prototype.
Object script_object(Activation& a, display_object::Video& v);
}  // namespace video

// ---- ExternalInterface (globals/external_interface.cpp) ----
namespace external_interface {
std::span<const Declaration> class_declarations();
// AVM1 values to host values: an array by its length, any other object by its
// enumerable properties; clips give Null, and so does an object met again on
// its own path or nested too deep. Errors of getters and coercions propagate.
Result<external::Value> from_avm1(Activation& a, const Value& v);
// Host values to AVM1; up to SWF 8 a blank string becomes the string "null".
Value into_avm1(external::Value v, Activation& a);
// Calls a callback that AVM1 `addCallback` registered.
Result<Value> run_callback(Activation& a, const external::Callback& cb, std::span<const Value> args);
// The text functions of `_escapeXML`, `_unescapeXML` and `_jsQuoteString`.
wstr::WString escape_xml(wstr::WStr text);
wstr::WString unescape_xml(wstr::WStr text);
wstr::WString js_quote_string(wstr::WStr text);
}  // namespace external_interface

// ---- XMLSocket (globals/xml_socket.cpp) ----
namespace xml_socket {
// A message still without its zero byte past this many bytes closes the socket
// as if the peer had.
inline constexpr size_t MAX_PARTIAL_MESSAGE = 16u << 20;
std::span<const Declaration> proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
// The socket handle of an XMLSocket object, and the bytes it holds of a message not
// yet complete (tests).
std::optional<SocketHandle> handle_of(Object o);
size_t buffered_bytes(Object o);
}  // namespace xml_socket

// ---- LocalConnection (globals/local_connection.cpp) ----
namespace local_connection {
std::span<const Declaration> proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
}  // namespace local_connection

// ---- NetConnection (globals/net_connection.cpp) ----
namespace net_connection {
std::span<const Declaration> proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
}  // namespace net_connection

}  // namespace vindle::avm1
