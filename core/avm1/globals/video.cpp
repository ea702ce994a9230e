// The AVM1 Video class: a video's script object (made when a script first
// names the video) and `attachVideo`, which makes a net stream its source.
#include "core/display_object/video.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/object.hpp"
#include "core/streams/net_stream.hpp"

namespace vindle::avm1 {

namespace {

constexpr uint16_t HIDDEN = Attribute::DONT_ENUM | Attribute::DONT_DELETE;

// attachVideo(source): a NetStream becomes the video's source; anything else
// (null, undefined, a camera) detaches the stream shown.
Result<Value> attach_video(Activation& a, Object self, std::span<const Value> args) {
    DisplayObject d = obj::as_display_object(self);
    auto v = d.as<display_object::Video>();
    if (!v) return Value();
    gc::Gc<NetStreamData> stream;
    if (!args.empty())
        if (Object o = args[0].object_or_null())
            if (NetStream s = net_stream::of(o)) stream = s.gc();
    v->attach_netstream(a.gc(), stream);
    a.context.set_needs_render();
    return Value();
}

const std::array<Declaration, 1>& proto_table() {
    static const std::array<Declaration, 1> t = {Declaration::method("attachVideo", attach_video, HIDDEN)};
    return t;
}

}  // namespace

namespace video {

std::span<const Declaration> proto_declarations() { return proto_table(); }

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
