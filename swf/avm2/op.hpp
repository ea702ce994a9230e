#pragma once
// The instructions of AVM2 method code: one `Op` per instruction, named after
// its mnemonic. The short forms getlocal_0..3 and setlocal_0..3 decode to
// `GetLocal` and `SetLocal` with the register filled in, so 159 kinds cover the
// 167 assigned opcode bytes.
//
// Operands are stored as read. Indices are not checked against their pools and
// registers not against the body's local count; branch offsets are the relative
// byte distances of the encoding (from the end of the branch instruction), not
// yet resolved to instruction positions.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "swf/avm2/types.hpp"
#include "swf/read.hpp"

namespace vindle::swf::avm2 {

// The operands of lookupswitch, held in their own allocation by the op.
struct LookupSwitch {
    int32_t default_offset = 0;
    std::vector<int32_t> case_offsets;  // case_count + 1 entries
    friend bool operator==(const LookupSwitch&, const LookupSwitch&) = default;
};

namespace ops {
// Each op carries its (long-form) opcode byte and mnemonic.
struct Bkpt {
    static constexpr uint8_t OPCODE = 0x01;
    static constexpr std::string_view MNEMONIC = "bkpt";
    friend bool operator==(const Bkpt&, const Bkpt&) = default;
};
struct Nop {
    static constexpr uint8_t OPCODE = 0x02;
    static constexpr std::string_view MNEMONIC = "nop";
    friend bool operator==(const Nop&, const Nop&) = default;
};
struct Throw {
    static constexpr uint8_t OPCODE = 0x03;
    static constexpr std::string_view MNEMONIC = "throw";
    friend bool operator==(const Throw&, const Throw&) = default;
};
struct GetSuper {
    static constexpr uint8_t OPCODE = 0x04;
    static constexpr std::string_view MNEMONIC = "getsuper";
    Index<Multiname> index;
    friend bool operator==(const GetSuper&, const GetSuper&) = default;
};
struct SetSuper {
    static constexpr uint8_t OPCODE = 0x05;
    static constexpr std::string_view MNEMONIC = "setsuper";
    Index<Multiname> index;
    friend bool operator==(const SetSuper&, const SetSuper&) = default;
};
struct Dxns {
    static constexpr uint8_t OPCODE = 0x06;
    static constexpr std::string_view MNEMONIC = "dxns";
    Index<std::string> index;
    friend bool operator==(const Dxns&, const Dxns&) = default;
};
struct DxnsLate {
    static constexpr uint8_t OPCODE = 0x07;
    static constexpr std::string_view MNEMONIC = "dxnslate";
    friend bool operator==(const DxnsLate&, const DxnsLate&) = default;
};
struct Kill {
    static constexpr uint8_t OPCODE = 0x08;
    static constexpr std::string_view MNEMONIC = "kill";
    uint32_t index = 0;
    friend bool operator==(const Kill&, const Kill&) = default;
};
struct Label {
    static constexpr uint8_t OPCODE = 0x09;
    static constexpr std::string_view MNEMONIC = "label";
    friend bool operator==(const Label&, const Label&) = default;
};
struct IfNLt {
    static constexpr uint8_t OPCODE = 0x0C;
    static constexpr std::string_view MNEMONIC = "ifnlt";
    int32_t offset = 0;
    friend bool operator==(const IfNLt&, const IfNLt&) = default;
};
struct IfNLe {
    static constexpr uint8_t OPCODE = 0x0D;
    static constexpr std::string_view MNEMONIC = "ifnle";
    int32_t offset = 0;
    friend bool operator==(const IfNLe&, const IfNLe&) = default;
};
struct IfNGt {
    static constexpr uint8_t OPCODE = 0x0E;
    static constexpr std::string_view MNEMONIC = "ifngt";
    int32_t offset = 0;
    friend bool operator==(const IfNGt&, const IfNGt&) = default;
};
struct IfNGe {
    static constexpr uint8_t OPCODE = 0x0F;
    static constexpr std::string_view MNEMONIC = "ifnge";
    int32_t offset = 0;
    friend bool operator==(const IfNGe&, const IfNGe&) = default;
};
struct Jump {
    static constexpr uint8_t OPCODE = 0x10;
    static constexpr std::string_view MNEMONIC = "jump";
    int32_t offset = 0;
    friend bool operator==(const Jump&, const Jump&) = default;
};
struct IfTrue {
    static constexpr uint8_t OPCODE = 0x11;
    static constexpr std::string_view MNEMONIC = "iftrue";
    int32_t offset = 0;
    friend bool operator==(const IfTrue&, const IfTrue&) = default;
};
struct IfFalse {
    static constexpr uint8_t OPCODE = 0x12;
    static constexpr std::string_view MNEMONIC = "iffalse";
    int32_t offset = 0;
    friend bool operator==(const IfFalse&, const IfFalse&) = default;
};
struct IfEq {
    static constexpr uint8_t OPCODE = 0x13;
    static constexpr std::string_view MNEMONIC = "ifeq";
    int32_t offset = 0;
    friend bool operator==(const IfEq&, const IfEq&) = default;
};
struct IfNe {
    static constexpr uint8_t OPCODE = 0x14;
    static constexpr std::string_view MNEMONIC = "ifne";
    int32_t offset = 0;
    friend bool operator==(const IfNe&, const IfNe&) = default;
};
struct IfLt {
    static constexpr uint8_t OPCODE = 0x15;
    static constexpr std::string_view MNEMONIC = "iflt";
    int32_t offset = 0;
    friend bool operator==(const IfLt&, const IfLt&) = default;
};
struct IfLe {
    static constexpr uint8_t OPCODE = 0x16;
    static constexpr std::string_view MNEMONIC = "ifle";
    int32_t offset = 0;
    friend bool operator==(const IfLe&, const IfLe&) = default;
};
struct IfGt {
    static constexpr uint8_t OPCODE = 0x17;
    static constexpr std::string_view MNEMONIC = "ifgt";
    int32_t offset = 0;
    friend bool operator==(const IfGt&, const IfGt&) = default;
};
struct IfGe {
    static constexpr uint8_t OPCODE = 0x18;
    static constexpr std::string_view MNEMONIC = "ifge";
    int32_t offset = 0;
    friend bool operator==(const IfGe&, const IfGe&) = default;
};
struct IfStrictEq {
    static constexpr uint8_t OPCODE = 0x19;
    static constexpr std::string_view MNEMONIC = "ifstricteq";
    int32_t offset = 0;
    friend bool operator==(const IfStrictEq&, const IfStrictEq&) = default;
};
struct IfStrictNe {
    static constexpr uint8_t OPCODE = 0x1A;
    static constexpr std::string_view MNEMONIC = "ifstrictne";
    int32_t offset = 0;
    friend bool operator==(const IfStrictNe&, const IfStrictNe&) = default;
};
struct LookupSwitch {
    static constexpr uint8_t OPCODE = 0x1B;
    static constexpr std::string_view MNEMONIC = "lookupswitch";
    Box<avm2::LookupSwitch> lookupswitch;
    friend bool operator==(const LookupSwitch&, const LookupSwitch&) = default;
};
struct PushWith {
    static constexpr uint8_t OPCODE = 0x1C;
    static constexpr std::string_view MNEMONIC = "pushwith";
    friend bool operator==(const PushWith&, const PushWith&) = default;
};
struct PopScope {
    static constexpr uint8_t OPCODE = 0x1D;
    static constexpr std::string_view MNEMONIC = "popscope";
    friend bool operator==(const PopScope&, const PopScope&) = default;
};
struct NextName {
    static constexpr uint8_t OPCODE = 0x1E;
    static constexpr std::string_view MNEMONIC = "nextname";
    friend bool operator==(const NextName&, const NextName&) = default;
};
struct HasNext {
    static constexpr uint8_t OPCODE = 0x1F;
    static constexpr std::string_view MNEMONIC = "hasnext";
    friend bool operator==(const HasNext&, const HasNext&) = default;
};
struct PushNull {
    static constexpr uint8_t OPCODE = 0x20;
    static constexpr std::string_view MNEMONIC = "pushnull";
    friend bool operator==(const PushNull&, const PushNull&) = default;
};
struct PushUndefined {
    static constexpr uint8_t OPCODE = 0x21;
    static constexpr std::string_view MNEMONIC = "pushundefined";
    friend bool operator==(const PushUndefined&, const PushUndefined&) = default;
};
struct NextValue {
    static constexpr uint8_t OPCODE = 0x23;
    static constexpr std::string_view MNEMONIC = "nextvalue";
    friend bool operator==(const NextValue&, const NextValue&) = default;
};
struct PushByte {
    static constexpr uint8_t OPCODE = 0x24;
    static constexpr std::string_view MNEMONIC = "pushbyte";
    uint8_t value = 0;
    friend bool operator==(const PushByte&, const PushByte&) = default;
};
struct PushShort {
    static constexpr uint8_t OPCODE = 0x25;
    static constexpr std::string_view MNEMONIC = "pushshort";
    uint16_t value = 0;
    friend bool operator==(const PushShort&, const PushShort&) = default;
};
struct PushTrue {
    static constexpr uint8_t OPCODE = 0x26;
    static constexpr std::string_view MNEMONIC = "pushtrue";
    friend bool operator==(const PushTrue&, const PushTrue&) = default;
};
struct PushFalse {
    static constexpr uint8_t OPCODE = 0x27;
    static constexpr std::string_view MNEMONIC = "pushfalse";
    friend bool operator==(const PushFalse&, const PushFalse&) = default;
};
struct PushNaN {
    static constexpr uint8_t OPCODE = 0x28;
    static constexpr std::string_view MNEMONIC = "pushnan";
    friend bool operator==(const PushNaN&, const PushNaN&) = default;
};
struct Pop {
    static constexpr uint8_t OPCODE = 0x29;
    static constexpr std::string_view MNEMONIC = "pop";
    friend bool operator==(const Pop&, const Pop&) = default;
};
struct Dup {
    static constexpr uint8_t OPCODE = 0x2A;
    static constexpr std::string_view MNEMONIC = "dup";
    friend bool operator==(const Dup&, const Dup&) = default;
};
struct Swap {
    static constexpr uint8_t OPCODE = 0x2B;
    static constexpr std::string_view MNEMONIC = "swap";
    friend bool operator==(const Swap&, const Swap&) = default;
};
struct PushString {
    static constexpr uint8_t OPCODE = 0x2C;
    static constexpr std::string_view MNEMONIC = "pushstring";
    Index<std::string> index;
    friend bool operator==(const PushString&, const PushString&) = default;
};
struct PushInt {
    static constexpr uint8_t OPCODE = 0x2D;
    static constexpr std::string_view MNEMONIC = "pushint";
    Index<int32_t> index;
    friend bool operator==(const PushInt&, const PushInt&) = default;
};
struct PushUint {
    static constexpr uint8_t OPCODE = 0x2E;
    static constexpr std::string_view MNEMONIC = "pushuint";
    Index<uint32_t> index;
    friend bool operator==(const PushUint&, const PushUint&) = default;
};
struct PushDouble {
    static constexpr uint8_t OPCODE = 0x2F;
    static constexpr std::string_view MNEMONIC = "pushdouble";
    Index<double> index;
    friend bool operator==(const PushDouble&, const PushDouble&) = default;
};
struct PushScope {
    static constexpr uint8_t OPCODE = 0x30;
    static constexpr std::string_view MNEMONIC = "pushscope";
    friend bool operator==(const PushScope&, const PushScope&) = default;
};
struct PushNamespace {
    static constexpr uint8_t OPCODE = 0x31;
    static constexpr std::string_view MNEMONIC = "pushnamespace";
    Index<Namespace> index;
    friend bool operator==(const PushNamespace&, const PushNamespace&) = default;
};
struct HasNext2 {
    static constexpr uint8_t OPCODE = 0x32;
    static constexpr std::string_view MNEMONIC = "hasnext2";
    uint32_t object_register = 0;
    uint32_t index_register = 0;
    friend bool operator==(const HasNext2&, const HasNext2&) = default;
};
struct Li8 {
    static constexpr uint8_t OPCODE = 0x35;
    static constexpr std::string_view MNEMONIC = "li8";
    friend bool operator==(const Li8&, const Li8&) = default;
};
struct Li16 {
    static constexpr uint8_t OPCODE = 0x36;
    static constexpr std::string_view MNEMONIC = "li16";
    friend bool operator==(const Li16&, const Li16&) = default;
};
struct Li32 {
    static constexpr uint8_t OPCODE = 0x37;
    static constexpr std::string_view MNEMONIC = "li32";
    friend bool operator==(const Li32&, const Li32&) = default;
};
struct Lf32 {
    static constexpr uint8_t OPCODE = 0x38;
    static constexpr std::string_view MNEMONIC = "lf32";
    friend bool operator==(const Lf32&, const Lf32&) = default;
};
struct Lf64 {
    static constexpr uint8_t OPCODE = 0x39;
    static constexpr std::string_view MNEMONIC = "lf64";
    friend bool operator==(const Lf64&, const Lf64&) = default;
};
struct Si8 {
    static constexpr uint8_t OPCODE = 0x3A;
    static constexpr std::string_view MNEMONIC = "si8";
    friend bool operator==(const Si8&, const Si8&) = default;
};
struct Si16 {
    static constexpr uint8_t OPCODE = 0x3B;
    static constexpr std::string_view MNEMONIC = "si16";
    friend bool operator==(const Si16&, const Si16&) = default;
};
struct Si32 {
    static constexpr uint8_t OPCODE = 0x3C;
    static constexpr std::string_view MNEMONIC = "si32";
    friend bool operator==(const Si32&, const Si32&) = default;
};
struct Sf32 {
    static constexpr uint8_t OPCODE = 0x3D;
    static constexpr std::string_view MNEMONIC = "sf32";
    friend bool operator==(const Sf32&, const Sf32&) = default;
};
struct Sf64 {
    static constexpr uint8_t OPCODE = 0x3E;
    static constexpr std::string_view MNEMONIC = "sf64";
    friend bool operator==(const Sf64&, const Sf64&) = default;
};
struct NewFunction {
    static constexpr uint8_t OPCODE = 0x40;
    static constexpr std::string_view MNEMONIC = "newfunction";
    Index<Method> index;
    friend bool operator==(const NewFunction&, const NewFunction&) = default;
};
struct Call {
    static constexpr uint8_t OPCODE = 0x41;
    static constexpr std::string_view MNEMONIC = "call";
    uint32_t num_args = 0;
    friend bool operator==(const Call&, const Call&) = default;
};
struct Construct {
    static constexpr uint8_t OPCODE = 0x42;
    static constexpr std::string_view MNEMONIC = "construct";
    uint32_t num_args = 0;
    friend bool operator==(const Construct&, const Construct&) = default;
};
struct CallMethod {
    static constexpr uint8_t OPCODE = 0x43;
    static constexpr std::string_view MNEMONIC = "callmethod";
    uint32_t index = 0;
    uint32_t num_args = 0;
    friend bool operator==(const CallMethod&, const CallMethod&) = default;
};
struct CallStatic {
    static constexpr uint8_t OPCODE = 0x44;
    static constexpr std::string_view MNEMONIC = "callstatic";
    Index<Method> index;
    uint32_t num_args = 0;
    friend bool operator==(const CallStatic&, const CallStatic&) = default;
};
struct CallSuper {
    static constexpr uint8_t OPCODE = 0x45;
    static constexpr std::string_view MNEMONIC = "callsuper";
    Index<Multiname> index;
    uint32_t num_args = 0;
    friend bool operator==(const CallSuper&, const CallSuper&) = default;
};
struct CallProperty {
    static constexpr uint8_t OPCODE = 0x46;
    static constexpr std::string_view MNEMONIC = "callproperty";
    Index<Multiname> index;
    uint32_t num_args = 0;
    friend bool operator==(const CallProperty&, const CallProperty&) = default;
};
struct ReturnVoid {
    static constexpr uint8_t OPCODE = 0x47;
    static constexpr std::string_view MNEMONIC = "returnvoid";
    friend bool operator==(const ReturnVoid&, const ReturnVoid&) = default;
};
struct ReturnValue {
    static constexpr uint8_t OPCODE = 0x48;
    static constexpr std::string_view MNEMONIC = "returnvalue";
    friend bool operator==(const ReturnValue&, const ReturnValue&) = default;
};
struct ConstructSuper {
    static constexpr uint8_t OPCODE = 0x49;
    static constexpr std::string_view MNEMONIC = "constructsuper";
    uint32_t num_args = 0;
    friend bool operator==(const ConstructSuper&, const ConstructSuper&) = default;
};
struct ConstructProp {
    static constexpr uint8_t OPCODE = 0x4A;
    static constexpr std::string_view MNEMONIC = "constructprop";
    Index<Multiname> index;
    uint32_t num_args = 0;
    friend bool operator==(const ConstructProp&, const ConstructProp&) = default;
};
struct CallPropLex {
    static constexpr uint8_t OPCODE = 0x4C;
    static constexpr std::string_view MNEMONIC = "callproplex";
    Index<Multiname> index;
    uint32_t num_args = 0;
    friend bool operator==(const CallPropLex&, const CallPropLex&) = default;
};
struct CallSuperVoid {
    static constexpr uint8_t OPCODE = 0x4E;
    static constexpr std::string_view MNEMONIC = "callsupervoid";
    Index<Multiname> index;
    uint32_t num_args = 0;
    friend bool operator==(const CallSuperVoid&, const CallSuperVoid&) = default;
};
struct CallPropVoid {
    static constexpr uint8_t OPCODE = 0x4F;
    static constexpr std::string_view MNEMONIC = "callpropvoid";
    Index<Multiname> index;
    uint32_t num_args = 0;
    friend bool operator==(const CallPropVoid&, const CallPropVoid&) = default;
};
struct Sxi1 {
    static constexpr uint8_t OPCODE = 0x50;
    static constexpr std::string_view MNEMONIC = "sxi1";
    friend bool operator==(const Sxi1&, const Sxi1&) = default;
};
struct Sxi8 {
    static constexpr uint8_t OPCODE = 0x51;
    static constexpr std::string_view MNEMONIC = "sxi8";
    friend bool operator==(const Sxi8&, const Sxi8&) = default;
};
struct Sxi16 {
    static constexpr uint8_t OPCODE = 0x52;
    static constexpr std::string_view MNEMONIC = "sxi16";
    friend bool operator==(const Sxi16&, const Sxi16&) = default;
};
struct ApplyType {
    static constexpr uint8_t OPCODE = 0x53;
    static constexpr std::string_view MNEMONIC = "applytype";
    uint32_t num_args = 0;
    friend bool operator==(const ApplyType&, const ApplyType&) = default;
};
struct NewObject {
    static constexpr uint8_t OPCODE = 0x55;
    static constexpr std::string_view MNEMONIC = "newobject";
    uint32_t num_args = 0;
    friend bool operator==(const NewObject&, const NewObject&) = default;
};
struct NewArray {
    static constexpr uint8_t OPCODE = 0x56;
    static constexpr std::string_view MNEMONIC = "newarray";
    uint32_t num_args = 0;
    friend bool operator==(const NewArray&, const NewArray&) = default;
};
struct NewActivation {
    static constexpr uint8_t OPCODE = 0x57;
    static constexpr std::string_view MNEMONIC = "newactivation";
    friend bool operator==(const NewActivation&, const NewActivation&) = default;
};
struct NewClass {
    static constexpr uint8_t OPCODE = 0x58;
    static constexpr std::string_view MNEMONIC = "newclass";
    Index<Class> index;
    friend bool operator==(const NewClass&, const NewClass&) = default;
};
struct GetDescendants {
    static constexpr uint8_t OPCODE = 0x59;
    static constexpr std::string_view MNEMONIC = "getdescendants";
    Index<Multiname> index;
    friend bool operator==(const GetDescendants&, const GetDescendants&) = default;
};
struct NewCatch {
    static constexpr uint8_t OPCODE = 0x5A;
    static constexpr std::string_view MNEMONIC = "newcatch";
    Index<Exception> index;
    friend bool operator==(const NewCatch&, const NewCatch&) = default;
};
struct FindPropStrict {
    static constexpr uint8_t OPCODE = 0x5D;
    static constexpr std::string_view MNEMONIC = "findpropstrict";
    Index<Multiname> index;
    friend bool operator==(const FindPropStrict&, const FindPropStrict&) = default;
};
struct FindProperty {
    static constexpr uint8_t OPCODE = 0x5E;
    static constexpr std::string_view MNEMONIC = "findproperty";
    Index<Multiname> index;
    friend bool operator==(const FindProperty&, const FindProperty&) = default;
};
struct FindDef {
    static constexpr uint8_t OPCODE = 0x5F;
    static constexpr std::string_view MNEMONIC = "finddef";
    Index<Multiname> index;
    friend bool operator==(const FindDef&, const FindDef&) = default;
};
struct GetLex {
    static constexpr uint8_t OPCODE = 0x60;
    static constexpr std::string_view MNEMONIC = "getlex";
    Index<Multiname> index;
    friend bool operator==(const GetLex&, const GetLex&) = default;
};
struct SetProperty {
    static constexpr uint8_t OPCODE = 0x61;
    static constexpr std::string_view MNEMONIC = "setproperty";
    Index<Multiname> index;
    friend bool operator==(const SetProperty&, const SetProperty&) = default;
};
struct GetLocal {
    static constexpr uint8_t OPCODE = 0x62;
    static constexpr std::string_view MNEMONIC = "getlocal";
    uint32_t index = 0;
    friend bool operator==(const GetLocal&, const GetLocal&) = default;
};
struct SetLocal {
    static constexpr uint8_t OPCODE = 0x63;
    static constexpr std::string_view MNEMONIC = "setlocal";
    uint32_t index = 0;
    friend bool operator==(const SetLocal&, const SetLocal&) = default;
};
struct GetGlobalScope {
    static constexpr uint8_t OPCODE = 0x64;
    static constexpr std::string_view MNEMONIC = "getglobalscope";
    friend bool operator==(const GetGlobalScope&, const GetGlobalScope&) = default;
};
struct GetScopeObject {
    static constexpr uint8_t OPCODE = 0x65;
    static constexpr std::string_view MNEMONIC = "getscopeobject";
    uint32_t index = 0;
    friend bool operator==(const GetScopeObject&, const GetScopeObject&) = default;
};
struct GetProperty {
    static constexpr uint8_t OPCODE = 0x66;
    static constexpr std::string_view MNEMONIC = "getproperty";
    Index<Multiname> index;
    friend bool operator==(const GetProperty&, const GetProperty&) = default;
};
struct GetOuterScope {
    static constexpr uint8_t OPCODE = 0x67;
    static constexpr std::string_view MNEMONIC = "getouterscope";
    uint32_t index = 0;
    friend bool operator==(const GetOuterScope&, const GetOuterScope&) = default;
};
struct InitProperty {
    static constexpr uint8_t OPCODE = 0x68;
    static constexpr std::string_view MNEMONIC = "initproperty";
    Index<Multiname> index;
    friend bool operator==(const InitProperty&, const InitProperty&) = default;
};
struct DeleteProperty {
    static constexpr uint8_t OPCODE = 0x6A;
    static constexpr std::string_view MNEMONIC = "deleteproperty";
    Index<Multiname> index;
    friend bool operator==(const DeleteProperty&, const DeleteProperty&) = default;
};
struct GetSlot {
    static constexpr uint8_t OPCODE = 0x6C;
    static constexpr std::string_view MNEMONIC = "getslot";
    uint32_t index = 0;
    friend bool operator==(const GetSlot&, const GetSlot&) = default;
};
struct SetSlot {
    static constexpr uint8_t OPCODE = 0x6D;
    static constexpr std::string_view MNEMONIC = "setslot";
    uint32_t index = 0;
    friend bool operator==(const SetSlot&, const SetSlot&) = default;
};
struct GetGlobalSlot {
    static constexpr uint8_t OPCODE = 0x6E;
    static constexpr std::string_view MNEMONIC = "getglobalslot";
    uint32_t index = 0;
    friend bool operator==(const GetGlobalSlot&, const GetGlobalSlot&) = default;
};
struct SetGlobalSlot {
    static constexpr uint8_t OPCODE = 0x6F;
    static constexpr std::string_view MNEMONIC = "setglobalslot";
    uint32_t index = 0;
    friend bool operator==(const SetGlobalSlot&, const SetGlobalSlot&) = default;
};
struct ConvertS {
    static constexpr uint8_t OPCODE = 0x70;
    static constexpr std::string_view MNEMONIC = "convert_s";
    friend bool operator==(const ConvertS&, const ConvertS&) = default;
};
struct EscXElem {
    static constexpr uint8_t OPCODE = 0x71;
    static constexpr std::string_view MNEMONIC = "esc_xelem";
    friend bool operator==(const EscXElem&, const EscXElem&) = default;
};
struct EscXAttr {
    static constexpr uint8_t OPCODE = 0x72;
    static constexpr std::string_view MNEMONIC = "esc_xattr";
    friend bool operator==(const EscXAttr&, const EscXAttr&) = default;
};
struct ConvertI {
    static constexpr uint8_t OPCODE = 0x73;
    static constexpr std::string_view MNEMONIC = "convert_i";
    friend bool operator==(const ConvertI&, const ConvertI&) = default;
};
struct ConvertU {
    static constexpr uint8_t OPCODE = 0x74;
    static constexpr std::string_view MNEMONIC = "convert_u";
    friend bool operator==(const ConvertU&, const ConvertU&) = default;
};
struct ConvertD {
    static constexpr uint8_t OPCODE = 0x75;
    static constexpr std::string_view MNEMONIC = "convert_d";
    friend bool operator==(const ConvertD&, const ConvertD&) = default;
};
struct ConvertB {
    static constexpr uint8_t OPCODE = 0x76;
    static constexpr std::string_view MNEMONIC = "convert_b";
    friend bool operator==(const ConvertB&, const ConvertB&) = default;
};
struct ConvertO {
    static constexpr uint8_t OPCODE = 0x77;
    static constexpr std::string_view MNEMONIC = "convert_o";
    friend bool operator==(const ConvertO&, const ConvertO&) = default;
};
struct CheckFilter {
    static constexpr uint8_t OPCODE = 0x78;
    static constexpr std::string_view MNEMONIC = "checkfilter";
    friend bool operator==(const CheckFilter&, const CheckFilter&) = default;
};
struct Coerce {
    static constexpr uint8_t OPCODE = 0x80;
    static constexpr std::string_view MNEMONIC = "coerce";
    Index<Multiname> index;
    friend bool operator==(const Coerce&, const Coerce&) = default;
};
struct CoerceB {
    static constexpr uint8_t OPCODE = 0x81;
    static constexpr std::string_view MNEMONIC = "coerce_b";
    friend bool operator==(const CoerceB&, const CoerceB&) = default;
};
struct CoerceA {
    static constexpr uint8_t OPCODE = 0x82;
    static constexpr std::string_view MNEMONIC = "coerce_a";
    friend bool operator==(const CoerceA&, const CoerceA&) = default;
};
struct CoerceI {
    static constexpr uint8_t OPCODE = 0x83;
    static constexpr std::string_view MNEMONIC = "coerce_i";
    friend bool operator==(const CoerceI&, const CoerceI&) = default;
};
struct CoerceD {
    static constexpr uint8_t OPCODE = 0x84;
    static constexpr std::string_view MNEMONIC = "coerce_d";
    friend bool operator==(const CoerceD&, const CoerceD&) = default;
};
struct CoerceS {
    static constexpr uint8_t OPCODE = 0x85;
    static constexpr std::string_view MNEMONIC = "coerce_s";
    friend bool operator==(const CoerceS&, const CoerceS&) = default;
};
struct AsType {
    static constexpr uint8_t OPCODE = 0x86;
    static constexpr std::string_view MNEMONIC = "astype";
    Index<Multiname> index;
    friend bool operator==(const AsType&, const AsType&) = default;
};
struct AsTypeLate {
    static constexpr uint8_t OPCODE = 0x87;
    static constexpr std::string_view MNEMONIC = "astypelate";
    friend bool operator==(const AsTypeLate&, const AsTypeLate&) = default;
};
struct CoerceU {
    static constexpr uint8_t OPCODE = 0x88;
    static constexpr std::string_view MNEMONIC = "coerce_u";
    friend bool operator==(const CoerceU&, const CoerceU&) = default;
};
struct CoerceO {
    static constexpr uint8_t OPCODE = 0x89;
    static constexpr std::string_view MNEMONIC = "coerce_o";
    friend bool operator==(const CoerceO&, const CoerceO&) = default;
};
struct Negate {
    static constexpr uint8_t OPCODE = 0x90;
    static constexpr std::string_view MNEMONIC = "negate";
    friend bool operator==(const Negate&, const Negate&) = default;
};
struct Increment {
    static constexpr uint8_t OPCODE = 0x91;
    static constexpr std::string_view MNEMONIC = "increment";
    friend bool operator==(const Increment&, const Increment&) = default;
};
struct IncLocal {
    static constexpr uint8_t OPCODE = 0x92;
    static constexpr std::string_view MNEMONIC = "inclocal";
    uint32_t index = 0;
    friend bool operator==(const IncLocal&, const IncLocal&) = default;
};
struct Decrement {
    static constexpr uint8_t OPCODE = 0x93;
    static constexpr std::string_view MNEMONIC = "decrement";
    friend bool operator==(const Decrement&, const Decrement&) = default;
};
struct DecLocal {
    static constexpr uint8_t OPCODE = 0x94;
    static constexpr std::string_view MNEMONIC = "declocal";
    uint32_t index = 0;
    friend bool operator==(const DecLocal&, const DecLocal&) = default;
};
struct TypeOf {
    static constexpr uint8_t OPCODE = 0x95;
    static constexpr std::string_view MNEMONIC = "typeof";
    friend bool operator==(const TypeOf&, const TypeOf&) = default;
};
struct Not {
    static constexpr uint8_t OPCODE = 0x96;
    static constexpr std::string_view MNEMONIC = "not";
    friend bool operator==(const Not&, const Not&) = default;
};
struct BitNot {
    static constexpr uint8_t OPCODE = 0x97;
    static constexpr std::string_view MNEMONIC = "bitnot";
    friend bool operator==(const BitNot&, const BitNot&) = default;
};
struct Add {
    static constexpr uint8_t OPCODE = 0xA0;
    static constexpr std::string_view MNEMONIC = "add";
    friend bool operator==(const Add&, const Add&) = default;
};
struct Subtract {
    static constexpr uint8_t OPCODE = 0xA1;
    static constexpr std::string_view MNEMONIC = "subtract";
    friend bool operator==(const Subtract&, const Subtract&) = default;
};
struct Multiply {
    static constexpr uint8_t OPCODE = 0xA2;
    static constexpr std::string_view MNEMONIC = "multiply";
    friend bool operator==(const Multiply&, const Multiply&) = default;
};
struct Divide {
    static constexpr uint8_t OPCODE = 0xA3;
    static constexpr std::string_view MNEMONIC = "divide";
    friend bool operator==(const Divide&, const Divide&) = default;
};
struct Modulo {
    static constexpr uint8_t OPCODE = 0xA4;
    static constexpr std::string_view MNEMONIC = "modulo";
    friend bool operator==(const Modulo&, const Modulo&) = default;
};
struct LShift {
    static constexpr uint8_t OPCODE = 0xA5;
    static constexpr std::string_view MNEMONIC = "lshift";
    friend bool operator==(const LShift&, const LShift&) = default;
};
struct RShift {
    static constexpr uint8_t OPCODE = 0xA6;
    static constexpr std::string_view MNEMONIC = "rshift";
    friend bool operator==(const RShift&, const RShift&) = default;
};
struct URShift {
    static constexpr uint8_t OPCODE = 0xA7;
    static constexpr std::string_view MNEMONIC = "urshift";
    friend bool operator==(const URShift&, const URShift&) = default;
};
struct BitAnd {
    static constexpr uint8_t OPCODE = 0xA8;
    static constexpr std::string_view MNEMONIC = "bitand";
    friend bool operator==(const BitAnd&, const BitAnd&) = default;
};
struct BitOr {
    static constexpr uint8_t OPCODE = 0xA9;
    static constexpr std::string_view MNEMONIC = "bitor";
    friend bool operator==(const BitOr&, const BitOr&) = default;
};
struct BitXor {
    static constexpr uint8_t OPCODE = 0xAA;
    static constexpr std::string_view MNEMONIC = "bitxor";
    friend bool operator==(const BitXor&, const BitXor&) = default;
};
struct Equals {
    static constexpr uint8_t OPCODE = 0xAB;
    static constexpr std::string_view MNEMONIC = "equals";
    friend bool operator==(const Equals&, const Equals&) = default;
};
struct StrictEquals {
    static constexpr uint8_t OPCODE = 0xAC;
    static constexpr std::string_view MNEMONIC = "strictequals";
    friend bool operator==(const StrictEquals&, const StrictEquals&) = default;
};
struct LessThan {
    static constexpr uint8_t OPCODE = 0xAD;
    static constexpr std::string_view MNEMONIC = "lessthan";
    friend bool operator==(const LessThan&, const LessThan&) = default;
};
struct LessEquals {
    static constexpr uint8_t OPCODE = 0xAE;
    static constexpr std::string_view MNEMONIC = "lessequals";
    friend bool operator==(const LessEquals&, const LessEquals&) = default;
};
struct GreaterThan {
    static constexpr uint8_t OPCODE = 0xAF;
    static constexpr std::string_view MNEMONIC = "greaterthan";
    friend bool operator==(const GreaterThan&, const GreaterThan&) = default;
};
struct GreaterEquals {
    static constexpr uint8_t OPCODE = 0xB0;
    static constexpr std::string_view MNEMONIC = "greaterequals";
    friend bool operator==(const GreaterEquals&, const GreaterEquals&) = default;
};
struct InstanceOf {
    static constexpr uint8_t OPCODE = 0xB1;
    static constexpr std::string_view MNEMONIC = "instanceof";
    friend bool operator==(const InstanceOf&, const InstanceOf&) = default;
};
struct IsType {
    static constexpr uint8_t OPCODE = 0xB2;
    static constexpr std::string_view MNEMONIC = "istype";
    Index<Multiname> index;
    friend bool operator==(const IsType&, const IsType&) = default;
};
struct IsTypeLate {
    static constexpr uint8_t OPCODE = 0xB3;
    static constexpr std::string_view MNEMONIC = "istypelate";
    friend bool operator==(const IsTypeLate&, const IsTypeLate&) = default;
};
struct In {
    static constexpr uint8_t OPCODE = 0xB4;
    static constexpr std::string_view MNEMONIC = "in";
    friend bool operator==(const In&, const In&) = default;
};
struct IncrementI {
    static constexpr uint8_t OPCODE = 0xC0;
    static constexpr std::string_view MNEMONIC = "increment_i";
    friend bool operator==(const IncrementI&, const IncrementI&) = default;
};
struct DecrementI {
    static constexpr uint8_t OPCODE = 0xC1;
    static constexpr std::string_view MNEMONIC = "decrement_i";
    friend bool operator==(const DecrementI&, const DecrementI&) = default;
};
struct IncLocalI {
    static constexpr uint8_t OPCODE = 0xC2;
    static constexpr std::string_view MNEMONIC = "inclocal_i";
    uint32_t index = 0;
    friend bool operator==(const IncLocalI&, const IncLocalI&) = default;
};
struct DecLocalI {
    static constexpr uint8_t OPCODE = 0xC3;
    static constexpr std::string_view MNEMONIC = "declocal_i";
    uint32_t index = 0;
    friend bool operator==(const DecLocalI&, const DecLocalI&) = default;
};
struct NegateI {
    static constexpr uint8_t OPCODE = 0xC4;
    static constexpr std::string_view MNEMONIC = "negate_i";
    friend bool operator==(const NegateI&, const NegateI&) = default;
};
struct AddI {
    static constexpr uint8_t OPCODE = 0xC5;
    static constexpr std::string_view MNEMONIC = "add_i";
    friend bool operator==(const AddI&, const AddI&) = default;
};
struct SubtractI {
    static constexpr uint8_t OPCODE = 0xC6;
    static constexpr std::string_view MNEMONIC = "subtract_i";
    friend bool operator==(const SubtractI&, const SubtractI&) = default;
};
struct MultiplyI {
    static constexpr uint8_t OPCODE = 0xC7;
    static constexpr std::string_view MNEMONIC = "multiply_i";
    friend bool operator==(const MultiplyI&, const MultiplyI&) = default;
};
struct Debug {
    static constexpr uint8_t OPCODE = 0xEF;
    static constexpr std::string_view MNEMONIC = "debug";
    bool is_local_register = false;
    Index<std::string> register_name;
    uint8_t register_index = 0;
    friend bool operator==(const Debug&, const Debug&) = default;
};
struct DebugLine {
    static constexpr uint8_t OPCODE = 0xF0;
    static constexpr std::string_view MNEMONIC = "debugline";
    uint32_t line_num = 0;
    friend bool operator==(const DebugLine&, const DebugLine&) = default;
};
struct DebugFile {
    static constexpr uint8_t OPCODE = 0xF1;
    static constexpr std::string_view MNEMONIC = "debugfile";
    Index<std::string> index;
    friend bool operator==(const DebugFile&, const DebugFile&) = default;
};
struct BkptLine {
    static constexpr uint8_t OPCODE = 0xF2;
    static constexpr std::string_view MNEMONIC = "bkptline";
    uint32_t line_num = 0;
    friend bool operator==(const BkptLine&, const BkptLine&) = default;
};
struct Timestamp {
    static constexpr uint8_t OPCODE = 0xF3;
    static constexpr std::string_view MNEMONIC = "timestamp";
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};
}  // namespace ops

using Op = std::variant<
    ops::Bkpt, ops::Nop, ops::Throw, ops::GetSuper, ops::SetSuper, ops::Dxns, ops::DxnsLate, ops::Kill, ops::Label, ops::IfNLt, ops::IfNLe, ops::IfNGt, ops::IfNGe, ops::Jump, ops::IfTrue, ops::IfFalse, ops::IfEq, ops::IfNe, ops::IfLt, ops::IfLe, ops::IfGt, ops::IfGe, ops::IfStrictEq, ops::IfStrictNe, ops::LookupSwitch, ops::PushWith, ops::PopScope, ops::NextName, ops::HasNext, ops::PushNull, ops::PushUndefined, ops::NextValue, ops::PushByte, ops::PushShort, ops::PushTrue, ops::PushFalse, ops::PushNaN, ops::Pop, ops::Dup, ops::Swap, ops::PushString, ops::PushInt, ops::PushUint, ops::PushDouble, ops::PushScope, ops::PushNamespace, ops::HasNext2, ops::Li8, ops::Li16, ops::Li32, ops::Lf32, ops::Lf64, ops::Si8, ops::Si16, ops::Si32, ops::Sf32, ops::Sf64, ops::NewFunction, ops::Call, ops::Construct, ops::CallMethod, ops::CallStatic, ops::CallSuper, ops::CallProperty, ops::ReturnVoid, ops::ReturnValue, ops::ConstructSuper, ops::ConstructProp, ops::CallPropLex, ops::CallSuperVoid, ops::CallPropVoid, ops::Sxi1, ops::Sxi8, ops::Sxi16, ops::ApplyType, ops::NewObject, ops::NewArray, ops::NewActivation, ops::NewClass, ops::GetDescendants, ops::NewCatch, ops::FindPropStrict, ops::FindProperty, ops::FindDef, ops::GetLex, ops::SetProperty, ops::GetLocal, ops::SetLocal, ops::GetGlobalScope, ops::GetScopeObject, ops::GetProperty, ops::GetOuterScope, ops::InitProperty, ops::DeleteProperty, ops::GetSlot, ops::SetSlot, ops::GetGlobalSlot, ops::SetGlobalSlot, ops::ConvertS, ops::EscXElem, ops::EscXAttr, ops::ConvertI, ops::ConvertU, ops::ConvertD, ops::ConvertB, ops::ConvertO, ops::CheckFilter, ops::Coerce, ops::CoerceB, ops::CoerceA, ops::CoerceI, ops::CoerceD, ops::CoerceS, ops::AsType, ops::AsTypeLate, ops::CoerceU, ops::CoerceO, ops::Negate, ops::Increment, ops::IncLocal, ops::Decrement, ops::DecLocal, ops::TypeOf, ops::Not, ops::BitNot, ops::Add, ops::Subtract, ops::Multiply, ops::Divide, ops::Modulo, ops::LShift, ops::RShift, ops::URShift, ops::BitAnd, ops::BitOr, ops::BitXor, ops::Equals, ops::StrictEquals, ops::LessThan, ops::LessEquals, ops::GreaterThan, ops::GreaterEquals, ops::InstanceOf, ops::IsType, ops::IsTypeLate, ops::In, ops::IncrementI, ops::DecrementI, ops::IncLocalI, ops::DecLocalI, ops::NegateI, ops::AddI, ops::SubtractI, ops::MultiplyI, ops::Debug, ops::DebugLine, ops::DebugFile, ops::BkptLine, ops::Timestamp>;

// The opcode byte of an op's kind (0x62 for every getlocal, 0x63 for setlocal).
uint8_t opcode(const Op& op);
// The mnemonic of an op's kind: "getlocal", "convert_s", ...
std::string_view mnemonic(const Op& op);
// "GetLocal { index: 2 }", "Jump { offset: -2 }", "PushString { index: Index<String>(3) }"
std::string debug_string(const Op& op);

}  // namespace vindle::swf::avm2
