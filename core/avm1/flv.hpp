#pragma once
// FLV script data (metadata, cue points) as AVM1 values, for the handlers an
// AVM1 NetStream calls.

#include "core/avm1/value.hpp"
#include "flv/script.hpp"

namespace vindle::avm1 {

class Activation;

struct FlvValueAvm1Ext {
    // Numbers (-0 as 0), booleans, strings (bytes decoded leniently as UTF-8),
    // objects and ECMA arrays as plain objects, strict arrays as Arrays, dates
    // through the version's Date constructor (UTC; the local offset is not used),
    // null and undefined. Movie-clip paths and references, which have no AVM1
    // form here, become undefined. Never fails.
    static Value to_avm1_value(const flv::Value& value, Activation& a);
};

}  // namespace vindle::avm1
