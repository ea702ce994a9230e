#include "swf/avm2/op.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vindle::swf::avm2 {

namespace {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// Operand display: numbers as they are, indices in their debug form.
template <typename T>
std::string d(Index<T> i) {
    return debug_string(i);
}
template <typename T>
    requires std::is_arithmetic_v<T>
T d(T v) {
    return v;
}

}  // namespace

uint8_t opcode(const Op& op) {
    return std::visit([](const auto& o) { return std::decay_t<decltype(o)>::OPCODE; }, op);
}

std::string_view mnemonic(const Op& op) {
    return std::visit([](const auto& o) { return std::decay_t<decltype(o)>::MNEMONIC; }, op);
}

std::string debug_string(const Op& op) {
    return std::visit(
        Overload{
            [](const ops::LookupSwitch& o) {
                return fmt::format("LookupSwitch {{ default_offset: {}, case_offsets: [{}] }}",
                                   o.lookupswitch->default_offset, fmt::join(o.lookupswitch->case_offsets, ", "));
            },
            [](const ops::Debug& o) {
                return fmt::format("Debug {{ is_local_register: {}, register_name: {}, register: {} }}",
                                   o.is_local_register, d(o.register_name), o.register_index);
            },
        [](const ops::Bkpt&) { return std::string("Bkpt"); },
        [](const ops::Nop&) { return std::string("Nop"); },
        [](const ops::Throw&) { return std::string("Throw"); },
        [](const ops::GetSuper& o) { return fmt::format("GetSuper {{ index: {} }}", d(o.index)); },
        [](const ops::SetSuper& o) { return fmt::format("SetSuper {{ index: {} }}", d(o.index)); },
        [](const ops::Dxns& o) { return fmt::format("Dxns {{ index: {} }}", d(o.index)); },
        [](const ops::DxnsLate&) { return std::string("DxnsLate"); },
        [](const ops::Kill& o) { return fmt::format("Kill {{ index: {} }}", d(o.index)); },
        [](const ops::Label&) { return std::string("Label"); },
        [](const ops::IfNLt& o) { return fmt::format("IfNLt {{ offset: {} }}", d(o.offset)); },
        [](const ops::IfNLe& o) { return fmt::format("IfNLe {{ offset: {} }}", d(o.offset)); },
        [](const ops::IfNGt& o) { return fmt::format("IfNGt {{ offset: {} }}", d(o.offset)); },
        [](const ops::IfNGe& o) { return fmt::format("IfNGe {{ offset: {} }}", d(o.offset)); },
        [](const ops::Jump& o) { return fmt::format("Jump {{ offset: {} }}", d(o.offset)); },
        [](const ops::IfTrue& o) { return fmt::format("IfTrue {{ offset: {} }}", d(o.offset)); },
        [](const ops::IfFalse& o) { return fmt::format("IfFalse {{ offset: {} }}", d(o.offset)); },
        [](const ops::IfEq& o) { return fmt::format("IfEq {{ offset: {} }}", d(o.offset)); },
        [](const ops::IfNe& o) { return fmt::format("IfNe {{ offset: {} }}", d(o.offset)); },
        [](const ops::IfLt& o) { return fmt::format("IfLt {{ offset: {} }}", d(o.offset)); },
        [](const ops::IfLe& o) { return fmt::format("IfLe {{ offset: {} }}", d(o.offset)); },
        [](const ops::IfGt& o) { return fmt::format("IfGt {{ offset: {} }}", d(o.offset)); },
        [](const ops::IfGe& o) { return fmt::format("IfGe {{ offset: {} }}", d(o.offset)); },
        [](const ops::IfStrictEq& o) { return fmt::format("IfStrictEq {{ offset: {} }}", d(o.offset)); },
        [](const ops::IfStrictNe& o) { return fmt::format("IfStrictNe {{ offset: {} }}", d(o.offset)); },
        [](const ops::PushWith&) { return std::string("PushWith"); },
        [](const ops::PopScope&) { return std::string("PopScope"); },
        [](const ops::NextName&) { return std::string("NextName"); },
        [](const ops::HasNext&) { return std::string("HasNext"); },
        [](const ops::PushNull&) { return std::string("PushNull"); },
        [](const ops::PushUndefined&) { return std::string("PushUndefined"); },
        [](const ops::NextValue&) { return std::string("NextValue"); },
        [](const ops::PushByte& o) { return fmt::format("PushByte {{ value: {} }}", d(o.value)); },
        [](const ops::PushShort& o) { return fmt::format("PushShort {{ value: {} }}", d(o.value)); },
        [](const ops::PushTrue&) { return std::string("PushTrue"); },
        [](const ops::PushFalse&) { return std::string("PushFalse"); },
        [](const ops::PushNaN&) { return std::string("PushNaN"); },
        [](const ops::Pop&) { return std::string("Pop"); },
        [](const ops::Dup&) { return std::string("Dup"); },
        [](const ops::Swap&) { return std::string("Swap"); },
        [](const ops::PushString& o) { return fmt::format("PushString {{ index: {} }}", d(o.index)); },
        [](const ops::PushInt& o) { return fmt::format("PushInt {{ index: {} }}", d(o.index)); },
        [](const ops::PushUint& o) { return fmt::format("PushUint {{ index: {} }}", d(o.index)); },
        [](const ops::PushDouble& o) { return fmt::format("PushDouble {{ index: {} }}", d(o.index)); },
        [](const ops::PushScope&) { return std::string("PushScope"); },
        [](const ops::PushNamespace& o) { return fmt::format("PushNamespace {{ index: {} }}", d(o.index)); },
        [](const ops::HasNext2& o) { return fmt::format("HasNext2 {{ object_register: {}, index_register: {} }}", d(o.object_register), d(o.index_register)); },
        [](const ops::Li8&) { return std::string("Li8"); },
        [](const ops::Li16&) { return std::string("Li16"); },
        [](const ops::Li32&) { return std::string("Li32"); },
        [](const ops::Lf32&) { return std::string("Lf32"); },
        [](const ops::Lf64&) { return std::string("Lf64"); },
        [](const ops::Si8&) { return std::string("Si8"); },
        [](const ops::Si16&) { return std::string("Si16"); },
        [](const ops::Si32&) { return std::string("Si32"); },
        [](const ops::Sf32&) { return std::string("Sf32"); },
        [](const ops::Sf64&) { return std::string("Sf64"); },
        [](const ops::NewFunction& o) { return fmt::format("NewFunction {{ index: {} }}", d(o.index)); },
        [](const ops::Call& o) { return fmt::format("Call {{ num_args: {} }}", d(o.num_args)); },
        [](const ops::Construct& o) { return fmt::format("Construct {{ num_args: {} }}", d(o.num_args)); },
        [](const ops::CallMethod& o) { return fmt::format("CallMethod {{ index: {}, num_args: {} }}", d(o.index), d(o.num_args)); },
        [](const ops::CallStatic& o) { return fmt::format("CallStatic {{ index: {}, num_args: {} }}", d(o.index), d(o.num_args)); },
        [](const ops::CallSuper& o) { return fmt::format("CallSuper {{ index: {}, num_args: {} }}", d(o.index), d(o.num_args)); },
        [](const ops::CallProperty& o) { return fmt::format("CallProperty {{ index: {}, num_args: {} }}", d(o.index), d(o.num_args)); },
        [](const ops::ReturnVoid&) { return std::string("ReturnVoid"); },
        [](const ops::ReturnValue&) { return std::string("ReturnValue"); },
        [](const ops::ConstructSuper& o) { return fmt::format("ConstructSuper {{ num_args: {} }}", d(o.num_args)); },
        [](const ops::ConstructProp& o) { return fmt::format("ConstructProp {{ index: {}, num_args: {} }}", d(o.index), d(o.num_args)); },
        [](const ops::CallPropLex& o) { return fmt::format("CallPropLex {{ index: {}, num_args: {} }}", d(o.index), d(o.num_args)); },
        [](const ops::CallSuperVoid& o) { return fmt::format("CallSuperVoid {{ index: {}, num_args: {} }}", d(o.index), d(o.num_args)); },
        [](const ops::CallPropVoid& o) { return fmt::format("CallPropVoid {{ index: {}, num_args: {} }}", d(o.index), d(o.num_args)); },
        [](const ops::Sxi1&) { return std::string("Sxi1"); },
        [](const ops::Sxi8&) { return std::string("Sxi8"); },
        [](const ops::Sxi16&) { return std::string("Sxi16"); },
        [](const ops::ApplyType& o) { return fmt::format("ApplyType {{ num_args: {} }}", d(o.num_args)); },
        [](const ops::NewObject& o) { return fmt::format("NewObject {{ num_args: {} }}", d(o.num_args)); },
        [](const ops::NewArray& o) { return fmt::format("NewArray {{ num_args: {} }}", d(o.num_args)); },
        [](const ops::NewActivation&) { return std::string("NewActivation"); },
        [](const ops::NewClass& o) { return fmt::format("NewClass {{ index: {} }}", d(o.index)); },
        [](const ops::GetDescendants& o) { return fmt::format("GetDescendants {{ index: {} }}", d(o.index)); },
        [](const ops::NewCatch& o) { return fmt::format("NewCatch {{ index: {} }}", d(o.index)); },
        [](const ops::FindPropStrict& o) { return fmt::format("FindPropStrict {{ index: {} }}", d(o.index)); },
        [](const ops::FindProperty& o) { return fmt::format("FindProperty {{ index: {} }}", d(o.index)); },
        [](const ops::FindDef& o) { return fmt::format("FindDef {{ index: {} }}", d(o.index)); },
        [](const ops::GetLex& o) { return fmt::format("GetLex {{ index: {} }}", d(o.index)); },
        [](const ops::SetProperty& o) { return fmt::format("SetProperty {{ index: {} }}", d(o.index)); },
        [](const ops::GetLocal& o) { return fmt::format("GetLocal {{ index: {} }}", d(o.index)); },
        [](const ops::SetLocal& o) { return fmt::format("SetLocal {{ index: {} }}", d(o.index)); },
        [](const ops::GetGlobalScope&) { return std::string("GetGlobalScope"); },
        [](const ops::GetScopeObject& o) { return fmt::format("GetScopeObject {{ index: {} }}", d(o.index)); },
        [](const ops::GetProperty& o) { return fmt::format("GetProperty {{ index: {} }}", d(o.index)); },
        [](const ops::GetOuterScope& o) { return fmt::format("GetOuterScope {{ index: {} }}", d(o.index)); },
        [](const ops::InitProperty& o) { return fmt::format("InitProperty {{ index: {} }}", d(o.index)); },
        [](const ops::DeleteProperty& o) { return fmt::format("DeleteProperty {{ index: {} }}", d(o.index)); },
        [](const ops::GetSlot& o) { return fmt::format("GetSlot {{ index: {} }}", d(o.index)); },
        [](const ops::SetSlot& o) { return fmt::format("SetSlot {{ index: {} }}", d(o.index)); },
        [](const ops::GetGlobalSlot& o) { return fmt::format("GetGlobalSlot {{ index: {} }}", d(o.index)); },
        [](const ops::SetGlobalSlot& o) { return fmt::format("SetGlobalSlot {{ index: {} }}", d(o.index)); },
        [](const ops::ConvertS&) { return std::string("ConvertS"); },
        [](const ops::EscXElem&) { return std::string("EscXElem"); },
        [](const ops::EscXAttr&) { return std::string("EscXAttr"); },
        [](const ops::ConvertI&) { return std::string("ConvertI"); },
        [](const ops::ConvertU&) { return std::string("ConvertU"); },
        [](const ops::ConvertD&) { return std::string("ConvertD"); },
        [](const ops::ConvertB&) { return std::string("ConvertB"); },
        [](const ops::ConvertO&) { return std::string("ConvertO"); },
        [](const ops::CheckFilter&) { return std::string("CheckFilter"); },
        [](const ops::Coerce& o) { return fmt::format("Coerce {{ index: {} }}", d(o.index)); },
        [](const ops::CoerceB&) { return std::string("CoerceB"); },
        [](const ops::CoerceA&) { return std::string("CoerceA"); },
        [](const ops::CoerceI&) { return std::string("CoerceI"); },
        [](const ops::CoerceD&) { return std::string("CoerceD"); },
        [](const ops::CoerceS&) { return std::string("CoerceS"); },
        [](const ops::AsType& o) { return fmt::format("AsType {{ index: {} }}", d(o.index)); },
        [](const ops::AsTypeLate&) { return std::string("AsTypeLate"); },
        [](const ops::CoerceU&) { return std::string("CoerceU"); },
        [](const ops::CoerceO&) { return std::string("CoerceO"); },
        [](const ops::Negate&) { return std::string("Negate"); },
        [](const ops::Increment&) { return std::string("Increment"); },
        [](const ops::IncLocal& o) { return fmt::format("IncLocal {{ index: {} }}", d(o.index)); },
        [](const ops::Decrement&) { return std::string("Decrement"); },
        [](const ops::DecLocal& o) { return fmt::format("DecLocal {{ index: {} }}", d(o.index)); },
        [](const ops::TypeOf&) { return std::string("TypeOf"); },
        [](const ops::Not&) { return std::string("Not"); },
        [](const ops::BitNot&) { return std::string("BitNot"); },
        [](const ops::Add&) { return std::string("Add"); },
        [](const ops::Subtract&) { return std::string("Subtract"); },
        [](const ops::Multiply&) { return std::string("Multiply"); },
        [](const ops::Divide&) { return std::string("Divide"); },
        [](const ops::Modulo&) { return std::string("Modulo"); },
        [](const ops::LShift&) { return std::string("LShift"); },
        [](const ops::RShift&) { return std::string("RShift"); },
        [](const ops::URShift&) { return std::string("URShift"); },
        [](const ops::BitAnd&) { return std::string("BitAnd"); },
        [](const ops::BitOr&) { return std::string("BitOr"); },
        [](const ops::BitXor&) { return std::string("BitXor"); },
        [](const ops::Equals&) { return std::string("Equals"); },
        [](const ops::StrictEquals&) { return std::string("StrictEquals"); },
        [](const ops::LessThan&) { return std::string("LessThan"); },
        [](const ops::LessEquals&) { return std::string("LessEquals"); },
        [](const ops::GreaterThan&) { return std::string("GreaterThan"); },
        [](const ops::GreaterEquals&) { return std::string("GreaterEquals"); },
        [](const ops::InstanceOf&) { return std::string("InstanceOf"); },
        [](const ops::IsType& o) { return fmt::format("IsType {{ index: {} }}", d(o.index)); },
        [](const ops::IsTypeLate&) { return std::string("IsTypeLate"); },
        [](const ops::In&) { return std::string("In"); },
        [](const ops::IncrementI&) { return std::string("IncrementI"); },
        [](const ops::DecrementI&) { return std::string("DecrementI"); },
        [](const ops::IncLocalI& o) { return fmt::format("IncLocalI {{ index: {} }}", d(o.index)); },
        [](const ops::DecLocalI& o) { return fmt::format("DecLocalI {{ index: {} }}", d(o.index)); },
        [](const ops::NegateI&) { return std::string("NegateI"); },
        [](const ops::AddI&) { return std::string("AddI"); },
        [](const ops::SubtractI&) { return std::string("SubtractI"); },
        [](const ops::MultiplyI&) { return std::string("MultiplyI"); },
        [](const ops::DebugLine& o) { return fmt::format("DebugLine {{ line_num: {} }}", d(o.line_num)); },
        [](const ops::DebugFile& o) { return fmt::format("DebugFile {{ index: {} }}", d(o.index)); },
        [](const ops::BkptLine& o) { return fmt::format("BkptLine {{ line_num: {} }}", d(o.line_num)); },
        [](const ops::Timestamp&) { return std::string("Timestamp"); },
        },
        op);
}

}  // namespace vindle::swf::avm2
