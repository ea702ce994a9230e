// The AVM1 PrintJob class: a placeholder, since the player does not print.
// Every member records that a movie reached it and answers a fixed value.
#include <array>

#include "core/avm1/activation.hpp"
#include "core/avm1/globals/media/sound.hpp"
#include "core/context.hpp"

namespace vindle::avm1::print_job {

namespace {

// Not enumerable, not deletable, visible from SWF 7.
constexpr uint16_t METHOD =
    Attribute::DONT_ENUM | Attribute::DONT_DELETE | Attribute::HIDDEN_IN_6 | Attribute::VISIBLE_FROM_7;
constexpr uint16_t GETTER = Attribute::DONT_DELETE | Attribute::READ_ONLY;

template <const char* Name, bool Number>
Result<Value> stubbed(Activation& a, Object, std::span<const Value>) {
    a.context.encounter_stub(Stub::avm1_method("PrintJob", Name));
    if constexpr (Number) return Value(0.0);
    return Value();
}

constexpr char START[] = "start";
constexpr char ADD_PAGE[] = "addPage";
constexpr char SEND[] = "send";
constexpr char PAPER_HEIGHT[] = "paperHeight";
constexpr char PAPER_WIDTH[] = "paperWidth";
constexpr char PAGE_HEIGHT[] = "pageHeight";
constexpr char PAGE_WIDTH[] = "pageWidth";
constexpr char ORIENTATION[] = "orientation";

const std::array<Declaration, 8>& proto_table() {
    static const std::array<Declaration, 8> t = {
        Declaration::method(START, stubbed<START, false>, METHOD),
        Declaration::method(ADD_PAGE, stubbed<ADD_PAGE, false>, METHOD),
        Declaration::method(SEND, stubbed<SEND, false>, METHOD),
        Declaration::function_getter(PAPER_HEIGHT, stubbed<PAPER_HEIGHT, true>, nullptr, GETTER),
        Declaration::function_getter(PAPER_WIDTH, stubbed<PAPER_WIDTH, true>, nullptr, GETTER),
        Declaration::function_getter(PAGE_HEIGHT, stubbed<PAGE_HEIGHT, true>, nullptr, GETTER),
        Declaration::function_getter(PAGE_WIDTH, stubbed<PAGE_WIDTH, true>, nullptr, GETTER),
        Declaration::function_getter(ORIENTATION, stubbed<ORIENTATION, true>, nullptr, GETTER),
    };
    return t;
}

}  // namespace

std::span<const Declaration> proto_declarations() { return proto_table(); }

}  // namespace vindle::avm1::print_job
