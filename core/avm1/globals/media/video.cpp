// The AVM1 Video class: a video's script object (made when a script first
// names the video) and `attachVideo`, which makes a net stream its source.
#include "core/display_object/video.hpp"
#include "base/log.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/object.hpp"
#include "core/streams/net_stream.hpp"

namespace vindle::avm1 {

namespace {

constexpr uint16_t VIDEO_HIDDEN = Attribute::DONT_ENUM | Attribute::DONT_DELETE | Attribute::VISIBLE_FROM_6;

// attachVideo(source): a NetStream becomes the video's source, replacing the
// embedded stream or an earlier net stream; anything else is refused with a
// warning and changes nothing.
Result<Value> attach_video(Activation& a, Object self, std::span<const Value> args) {
    DisplayObject d = obj::as_display_object(self);
    auto v = d.as<display_object::Video>();
    if (!v) return Value();
    auto source = (args.empty() ? Value() : args[0]).coerce_to_object_or_bare(a);
    if (!source) return fail(source.error());
    NetStream s = net_stream::of(*source);
    if (!s) {
        const std::string form = Value(*source).debug_string();
        logger("vindle_core::avm1::video")->warn("Cannot use object of type {} as video source", form);
        return Value();
    }
    v->attach_netstream(a.gc(), s.gc());
    a.context.set_needs_render();
    return Value();
}

const std::array<Declaration, 1>& video_proto_table() {
    static const std::array<Declaration, 1> t = {
        Declaration::method("attachVideo", attach_video, VIDEO_HIDDEN)};
    return t;
}

}  // namespace

namespace video {

std::span<const Declaration> proto_declarations() { return video_proto_table(); }

Object script_object(Activation& a, display_object::Video& v) {
    if (gc::Gc<gc::Object> o = v.avm1_object()) return Object(gc::static_gc_cast<ObjectData>(o));
    std::optional<Value> proto;
    if (auto cls = obj::get_data(a.global_object(), a.str("Video"), a.swf_version);
        cls && cls->kind() == ValueKind::Object)
        proto = obj::get_data(cls->as_object_raw(), a.strings().common().str_prototype, a.swf_version);
    NativeObject n = NativeObject::of(NativeKind::Video);
    n.display = DisplayObject(v.handle());
    Object object = obj::new_impl(a.strings(), proto, n);
    v.set_avm1_object(a.gc(), gc::Gc<gc::Object>(object.gc()));
    return object;
}

}  // namespace video

}  // namespace vindle::avm1
