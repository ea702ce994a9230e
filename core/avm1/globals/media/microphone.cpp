// The AVM1 Microphone class: a placeholder, since the player offers no
// microphone. Every member records that a movie reached it and answers a
// fixed value.
#include <array>

#include "core/avm1/activation.hpp"
#include "core/avm1/globals/media/sound.hpp"
#include "core/context.hpp"

namespace vindle::avm1 {

namespace microphone {

namespace {

// Each prototype method is a separate instance of the `stubbed` template, so no index or
// dispatcher is needed to know which member was reached. `get` answers null, and `names` borrows
// its empty array from the Camera code. The two tables are built on first use and live as long as
// the program, which keeps the returned spans valid.
constexpr uint16_t HIDDEN = Attribute::DONT_ENUM | Attribute::DONT_DELETE;

void record(Activation& a, std::string_view member) {
    a.context.encounter_stub(Stub::avm1_method("Microphone", std::string(member)));
}

// The name is a template argument, which gives each member its own plain function to put in the
// table. Such an argument cannot be a string literal, so the names are arrays with static storage
// below.
template <const char* Name>
Result<Value> stubbed(Activation& a, Object, std::span<const Value>) {
    record(a, Name);
    return Value();
}

// Each constant serves both as the declared name and as the recorded one, so the two cannot drift
// apart.
constexpr char SET_SILENCE_LEVEL[] = "setSilenceLevel";
constexpr char SET_RATE[] = "setRate";
constexpr char SET_GAIN[] = "setGain";
constexpr char SET_USE_ECHO_SUPPRESSION[] = "setUseEchoSuppression";
constexpr char SET_CODEC[] = "setCodec";
constexpr char SET_FRAMES_PER_PACKET[] = "setFramesPerPacket";
constexpr char SET_ENCODE_QUALITY[] = "setEncodeQuality";

Result<Value> get(Activation& a, Object, std::span<const Value>) {
    record(a, "get");
    return Value::null();
}

// Each read builds a new array, so what a script stores in one does not show up in the next.
Result<Value> names(Activation& a, Object, std::span<const Value>) {
    record(a, "names");
    return camera::empty_names(a);
}

const std::array<Declaration, 7>& proto_table() {
    static const std::array<Declaration, 7> t = {
        Declaration::method(SET_SILENCE_LEVEL, stubbed<SET_SILENCE_LEVEL>, HIDDEN),
        Declaration::method(SET_RATE, stubbed<SET_RATE>, HIDDEN),
        Declaration::method(SET_GAIN, stubbed<SET_GAIN>, HIDDEN),
        Declaration::method(SET_USE_ECHO_SUPPRESSION, stubbed<SET_USE_ECHO_SUPPRESSION>, HIDDEN),
        Declaration::method(SET_CODEC, stubbed<SET_CODEC>, HIDDEN),
        Declaration::method(SET_FRAMES_PER_PACKET, stubbed<SET_FRAMES_PER_PACKET>, HIDDEN),
        Declaration::method(SET_ENCODE_QUALITY, stubbed<SET_ENCODE_QUALITY>, HIDDEN),
    };
    return t;
}

// Flags of 0 leave both members enumerable and deletable, unlike the hidden prototype methods. The
// null setter makes `names` a getter only.
const std::array<Declaration, 2>& class_table() {
    static const std::array<Declaration, 2> t = {
        Declaration::method("get", get, 0),
        Declaration::function_getter("names", names, nullptr, 0),
    };
    return t;
}

}  // namespace

std::span<const Declaration> proto_declarations() { return proto_table(); }
std::span<const Declaration> class_declarations() { return class_table(); }

}  // namespace microphone

}  // namespace vindle::avm1
