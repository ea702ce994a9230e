#pragma once
// FLV script data (onMetaData, onCuePoint...) as AS3 values, for the client
// of an AS3 NetStream.

#include "core/avm2/value.hpp"
#include "flv/script.hpp"

namespace vindle::avm2 {

class Activation;

class FlvValueAvm2Ext {
public:
    // Numbers, booleans and strings as such, objects and ECMA arrays as plain
    // objects, strict arrays as Arrays, dates as Dates (whole seconds); movie
    // clip paths and references, which mean nothing here, as undefined.
    // Never fails.
    static Value to_avm2_value(const flv::Value& value, Activation& activation);
};

}  // namespace vindle::avm2
