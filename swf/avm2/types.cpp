#include "swf/avm2/types.hpp"

#include <fmt/format.h>

namespace vindle::swf::avm2 {

std::string to_string(const IndexError& e) {
    if (e.kind == IndexError::Kind::Reserved)
        return fmt::format("{} index {} names no entry", e.target, e.index);
    return fmt::format("{} index {} is out of range ({} entries)", e.target, e.index, e.len);
}

Lookup<Instance> AbcFile::instance(Index<Class> i) const { return detail::lookup(instances, i.value, 0); }

}  // namespace vindle::swf::avm2
