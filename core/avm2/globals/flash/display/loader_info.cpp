// The getters of flash.display.LoaderInfo: what a loaded movie or image is, how
// far it has loaded and where it came from. A group of them answers only once
// the content is loaded and throws Error #2099 before.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/events.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/globals/vindle_internal.hpp"
#include "core/avm2/multiname.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/domain_object.hpp"
#include "core/avm2/object/loader_info_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/object/stage_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/display_object/bitmap.hpp"
#include "core/display_object/movie_clip.hpp"
#include "core/library.hpp"
#include "core/stub.hpp"
#include "swf/write.hpp"
#include "url/url.hpp"

namespace vindle::avm2::globals::flash::display::loader_info {

namespace {

// Null means that the receiver is no LoaderInfo; the getters below answer undefined then, before
// they look at any state.
LoaderInfoObjectData* data_of(const Value& receiver) { return LoaderInfoObject::data_of(receiver); }

Value string_value(Activation& activation, std::string_view text) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), text));
}

// An unsigned result: an integer when it fits in 31 bits, else a Number.
Value unsigned_value(uint64_t n) {
    // 2147483647 is still an integer, while 2147483648 becomes a Number. A double holds whole
    // numbers exactly up to 2 to the power of 53, far above any real file length.
    if (n < (uint64_t{1} << 31)) return Value::integer(static_cast<int32_t>(n));
    return Value::number(static_cast<double>(n));
}

Value signed_value(int64_t n) {
    // The signed counterpart keeps the whole signed 32-bit range as integers, from -2147483648 to
    // 2147483647.
    if (n >= -(int64_t{1} << 31) && n < (int64_t{1} << 31)) return Value::integer(static_cast<int32_t>(n));
    return Value::number(static_cast<double>(n));
}

// The error of the getters that need the content loaded.
Error not_loaded(Activation& activation) {
    // The message and id are put into a script Error object, so a script can catch it and read
    // 2099 from it.
    return Error::from_error_object(avm2::error(
        activation, "Error #2099: The loading object is not sufficiently loaded to provide this information.",
        2099));
}

void stub_getter(Activation& activation, std::string_view name) {
    vindle_internal::encounter_stub(activation, Stub{Stub::Form::Avm2Getter, "flash.display.LoaderInfo",
                                                     std::string(name), std::nullopt});
}

// The movie of the Loader's display object: the movie the Loader belongs to.
common::SwfMovie parent_movie(const LoaderInfoObjectData& data) {
    // The way goes from the LoaderInfo to its Loader, on to the Loader's display object and to the
    // movie of that. If a link is missing the result is an empty movie, which same_origin takes as
    // a mismatch.
    auto* stage = data.loader().as<StageObjectData>();
    if (stage == nullptr || !stage->display_object()) return common::SwfMovie();
    vindle::DisplayObject display(gc::static_gc_cast<vindle::TDisplayObject>(stage->display_object()));
    return display->movie();
}

// Whether the loaded movie and the movie of its Loader come from the same
// place: the same scheme, host and port. A file URL has no host; two such
// are alike. A LoaderInfo without a Loader (the root movie's) trusts itself.
bool same_origin(const LoaderInfoObjectData& data) {
    if (!data.loader()) return true;
    const common::SwfMovie child = data.movie();
    const common::SwfMovie parent = parent_movie(data);
    // Whatever cannot be compared counts as different: a missing movie here, and a URL that does
    // not parse below.
    if (!child || !parent) return false;
    auto a = url::Url::parse(child->url());
    auto b = url::Url::parse(parent->url());
    if (!a || !b) return false;
    if (a->scheme() != b->scheme()) return false;
    // Whether there is a host is compared before the hosts themselves, so the next line reads both
    // only when both exist. Two URLs without a host go on to the port test.
    if (a->host().has_value() != b->host().has_value()) return false;
    if (a->host() && !(*a->host() == *b->host())) return false;
    // Known default ports are filled in, so an http URL without a port matches the same host with
    // port 80.
    return a->port_or_known_default() == b->port_or_known_default();
}

}  // namespace

// ---- Getters that need loaded content

Result<Value> get_action_script_version(Activation& activation, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    // The receiver is tested before the state, so a wrong receiver gives undefined and not error
    // 2099. The other getters of this group keep the same order.
    if (data->state() != LoaderStream::Loaded) return fail(not_loaded(activation));
    const common::SwfMovie movie = data->movie();
    // 2 stands for ActionScript 1 and 2 alike, and is also the answer when there is no movie.
    return Value::integer(movie && movie->is_action_script_3() ? 3 : 2);
}

Result<Value> get_swf_version(Activation& activation, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    if (data->state() != LoaderStream::Loaded) return fail(not_loaded(activation));
    const common::SwfMovie movie = data->movie();
    return Value::integer(movie ? movie->version() : 0);
}

Result<Value> get_frame_rate(Activation& activation, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    if (data->state() != LoaderStream::Loaded) return fail(not_loaded(activation));
    const common::SwfMovie movie = data->movie();
    if (!movie) return Value::number(0);
    // The header's rate as a signed 8.8 fixed-point number.
    const auto raw = static_cast<int16_t>(movie->header().frame_rate);
    // The low eight bits are the fraction: a raw 6144 gives 24.0 and a raw 7672 gives 29.96875.
    return Value::number(static_cast<double>(raw) / 256.0);
}

Result<Value> get_width(Activation& activation, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    if (data->state() != LoaderStream::Loaded) return fail(not_loaded(activation));
    const common::SwfMovie movie = data->movie();
    if (!movie) return Value::integer(0);
    const auto& r = movie->stage_rect();
    // One side is widened to 64 bits before the subtraction, so extreme edges cannot overflow.
    // There are 20 twips to a pixel and the division drops the rest: 11000 twips give 550, and so
    // do 11019.
    return signed_value((int64_t{r.x_max.get()} - r.x_min.get()) / 20);
}

Result<Value> get_height(Activation& activation, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    if (data->state() != LoaderStream::Loaded) return fail(not_loaded(activation));
    const common::SwfMovie movie = data->movie();
    if (!movie) return Value::integer(0);
    const auto& r = movie->stage_rect();
    // The same rule as for the width: a stage from 0 to 8000 twips is 400 pixels high.
    return signed_value((int64_t{r.y_max.get()} - r.y_min.get()) / 20);
}

Result<Value> get_same_domain(Activation& activation, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    if (data->state() != LoaderStream::Loaded) return fail(not_loaded(activation));
    stub_getter(activation, "sameDomain");
    return Value::boolean(false);
}

Result<Value> get_parent_allows_child(Activation& activation, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    if (data->state() != LoaderStream::Loaded) return fail(not_loaded(activation));
    stub_getter(activation, "parentAllowsChild");
    return Value::boolean(same_origin(*data));
}

Result<Value> get_child_allows_parent(Activation& activation, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    if (data->state() != LoaderStream::Loaded) return fail(not_loaded(activation));
    stub_getter(activation, "childAllowsParent");
    // same_origin gives the same result whichever of the two movies is asked about, so this answer
    // equals that of parentAllowsChild.
    return Value::boolean(same_origin(*data));
}

// ---- Getters that answer in every state

Result<Value> get_bytes_total(Activation&, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    const common::SwfMovie movie = data->movie();
    // This is the length of the file as it was delivered, compressed or not. The ByteArray from
    // `bytes` holds an uncompressed file, so its length can differ from this.
    return unsigned_value(movie ? movie->compressed_length() : 0);
}

Result<Value> get_bytes_loaded(Activation&, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    const common::SwfMovie movie = data->movie();
    const uint64_t length = movie ? movie->compressed_length() : 0;
    const vindle::DisplayObject root = data->root();
    // Without a root nothing has arrived and the answer is 0. After an error it is the full
    // length, so that bytesLoaded equals bytesTotal and a progress display comes to its end.
    if (!root) return unsigned_value(data->errored() ? length : 0);
    // A movie clip can be shown while it is still loading, so it counts its own bytes and the
    // answer grows from call to call.
    if (auto clip = root.as<vindle::display_object::MovieClip>())
        return unsigned_value(clip->compressed_loaded_bytes());
    // A bitmap exists only once its data is decoded, so all of its bytes count as loaded.
    if (root.kind() == DisplayObjectKind::Bitmap) return unsigned_value(length);
    return Value::integer(0);
}

Result<Value> get_bytes(Activation& activation, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    // Not yet loaded and without a root is how a LoaderInfo begins. Loader.load gives it a clip as
    // root, so this is false from then on even though the state is still NotYetLoaded. In this
    // first state the answer is null, or an empty ByteArray after an error.
    const bool empty_state = data->state() == LoaderStream::NotYetLoaded && !data->root();
    if (empty_state && !data->errored()) return Value::null();
    auto made = activation.avm2().classes().byte_array.construct_with_args(activation, {});
    if (!made) return fail(std::move(made).error());
    if (empty_state) return *made;
    const common::SwfMovie movie = data->movie();
    // With no tag data there is no file to rebuild, and the script gets the ByteArray just made,
    // still empty.
    if (!movie || movie->data().empty()) return *made;
    if (data->root() && data->root().kind() == DisplayObjectKind::Bitmap)
        vindle_internal::encounter_stub(
            activation, Stub{Stub::Form::Avm2Method, "flash.display.LoaderInfo", "bytes", "with image"});

    swf::VecOutput out;
    // The movie keeps its tags uncompressed and without a file header, so a new header is written
    // with compression None and the movie's own version, stage size, frame rate and frame count.
    swf::Header header{swf::Compression::None, movie->version(), movie->stage_rect(),
                       movie->header().frame_rate, movie->num_frames()};
    if (!swf::write_swf(header, out)) return *made;
    // The writer was given no tags, so its file is a header and an End tag. That tag is two bytes
    // long, and a reader would stop at it and miss everything appended behind.
    std::vector<uint8_t> file = std::move(out.data);
    // The tag data replaces the End tag the writer closed the file with.
    if (file.size() >= 2) file.resize(file.size() - 2);
    const std::span<const uint8_t> tags = movie->data();
    // The length field of a SWF has 32 bits, so a larger file could not state its own size. The
    // sum is tested before the tags are copied in.
    if (file.size() + tags.size() > std::numeric_limits<uint32_t>::max())
        return fail(make_error_2006(activation, true));
    file.insert(file.end(), tags.begin(), tags.end());
    // The writer knew only the header, so the length it noted is too small now. The field covers
    // the whole file, header included.
    const auto length = static_cast<uint32_t>(file.size());
    // The field lies in bytes 4 to 7, after the three-letter signature and the version, lowest
    // byte first: a length of 1000 is stored as E8 03 00 00.
    if (file.size() >= 8)
        for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(length >> (8 * i));

    auto* bytes = made->as_object().as<ByteArrayObjectData>();
    if (bytes == nullptr) fatal("ByteArray construction gave another kind");
    // The collector has to be told of the object before its storage is changed, so the barrier
    // comes ahead of storage_mut.
    activation.gc().write_barrier(bytes);
    auto storage = bytes->storage_mut();
    (void)storage->write_bytes(file);
    // Writing moves the position to the end. It is set back so that a script's first read starts
    // at the signature.
    storage->set_position(0);
    return *made;
}

Result<Value> get_content(Activation&, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    // A root can exist well before scripts may see it, for Loader.load installs a clip at once.
    // Until the content is exposed the answer is null.
    if (!data->content_exposed() || !data->root()) return Value::null();
    // A display object need not have a script object yet, and that too reads as null.
    Object object = avm2::events::display_script_object(data->root());
    return object ? Value::object(object) : Value::null();
}

Result<Value> get_content_type(Activation& activation, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    // The type may be known earlier, but it is held back until the init event has been sent.
    if (!data->init_event_fired()) return Value::null();
    // The switch has no default, so a compiler can warn when a new content type lacks a case. The
    // return after it serves only values outside the enumeration.
    switch (data->content_type()) {
        case ContentType::Swf: return string_value(activation, "application/x-shockwave-flash");
        case ContentType::Jpeg: return string_value(activation, "image/jpeg");
        case ContentType::JpegXr: return string_value(activation, "image/jpegxr");
        case ContentType::Png: return string_value(activation, "image/png");
        case ContentType::Gif: return string_value(activation, "image/gif");
        case ContentType::Unknown: return Value::null();
    }
    return Value::null();
}

Result<Value> get_url(Activation& activation, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    // Before the content is exposed the movie is still a placeholder or a partly loaded one, and
    // its URL is not given out.
    if (!data->content_exposed() || !data->movie()) return Value::null();
    return string_value(activation, data->movie()->url());
}

Result<Value> get_loader_url(Activation& activation, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    const common::SwfMovie movie = data->movie();
    if (!movie) return Value::null();
    // A movie that records no loader URL was not loaded by another one, so its own URL stands in.
    return string_value(activation, movie->loader_url().value_or(movie->url()));
}

Result<Value> get_parameters(Activation& activation, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    // Each call builds a new object, so what a script changes in it reaches neither the movie nor
    // the result of a later call.
    Object params = ScriptObject::new_object(activation.gc(), activation.avm2().classes().object);
    if (const common::SwfMovie movie = data->movie()) {
        for (const auto& [name, value] : movie->parameters()) {
            // The names go into the public namespace, where a script finds them as ordinary
            // dynamic properties of the object.
            const Multiname property =
                Multiname::new_qname(activation.avm2().namespaces.public_all(),
                                     common::AvmString::new_utf8(activation.gc(), name));
            auto set = params.set_property_local(property, string_value(activation, value), activation);
            if (!set) return fail(std::move(set).error());
        }
    }
    return Value::object(params);
}

Result<Value> get_application_domain(Activation& activation, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    UpdateContext* context = activation.context;
    const common::SwfMovie movie = data->movie();
    if (context == nullptr || context->library == nullptr || !movie) return Value::null();
    gc::Gc<MovieLibrary> library = context->library->library_for_movie_mut(activation.gc(), movie);
    gc::Gc<gc::Object> domain = library->avm2_domain();
    // A movie has no domain until its loading has set one, so null is a normal answer before then.
    // In the Loaded state a missing domain is a broken invariant, and the player stops.
    if (!domain) {
        if (data->state() == LoaderStream::Loaded) fatal("A loaded movie without an application domain");
        return Value::null();
    }
    // The library keeps the bare domain data, which is wrapped here in an object of the
    // ApplicationDomain class for the script.
    return Value::object(DomainObject::from_domain(activation, activation.avm2().classes().application_domain,
                                                   gc::static_gc_cast<DomainData>(domain)));
}

Result<Value> get_loader(Activation&, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    // The LoaderInfo of the root movie has no Loader, so null is a regular answer and not an
    // error.
    return data->loader() ? Value::object(data->loader()) : Value::null();
}

Result<Value> get_shared_events(Activation&, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    return data->shared_events() ? Value::object(data->shared_events()) : Value::null();
}

Result<Value> get_uncaught_error_events(Activation&, Value receiver, std::span<const Value>) {
    auto* data = data_of(receiver);
    if (data == nullptr) return Value::undefined();
    return data->uncaught_error_events() ? Value::object(data->uncaught_error_events()) : Value::null();
}

Result<Value> get_is_url_inaccessible(Activation& activation, Value receiver, std::span<const Value>) {
    if (data_of(receiver) == nullptr) return Value::undefined();
    stub_getter(activation, "isURLInaccessible");
    return Value::boolean(false);
}

}  // namespace vindle::avm2::globals::flash::display::loader_info
