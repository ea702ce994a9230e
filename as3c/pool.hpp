#pragma once
// The constant pool of the library under construction. Every entry is
// interned: asking twice for the same entry gives the same index. Indices
// count from 1 (entry 0 of each section is the reserved one) and are handed
// out in the order entries are first asked for, so the pool's bytes depend on
// the order of the requests alone.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "swf/avm2/types.hpp"

namespace vindle::as3c {

// The namespace kinds the library uses.
enum class NsKind : uint8_t { Namespace, Package, PackageInternal, Protected, StaticProtected, Private };

// The UTF-8 form of the API-version mark of version number `n` (0 to 70):
// U+E294 + n. `api_mark_all()` is U+E000, the "every version" mark.
std::string api_mark(uint8_t n);
std::string api_mark_all();
inline constexpr uint8_t VM_INTERNAL_VERSION = 70;

class Pool {
public:
    uint32_t string(std::string_view utf8);
    uint32_t integer(int32_t v);
    uint32_t uinteger(uint32_t v);
    uint32_t number(double v);
    // A namespace of `kind` whose URI string is `uri` as given (marks included).
    // The empty URI is never written as string index 0: callers pass a mark.
    uint32_t ns(NsKind kind, std::string_view uri);
    uint32_t ns_set(const std::vector<uint32_t>& namespaces);
    uint32_t qname(uint32_t ns, std::string_view local);
    uint32_t multiname_l(uint32_t ns_set);
    uint32_t type_name(uint32_t base, const std::vector<uint32_t>& params);

    const swf::avm2::ConstantPool& pool() const { return pool_; }
    swf::avm2::ConstantPool take() { return std::move(pool_); }

private:
    swf::avm2::ConstantPool pool_;
    std::unordered_map<std::string, uint32_t> strings_;
    std::unordered_map<int32_t, uint32_t> ints_;
    std::unordered_map<uint32_t, uint32_t> uints_;
    std::unordered_map<uint64_t, uint32_t> doubles_;  // by bit pattern
    std::map<std::pair<uint8_t, uint32_t>, uint32_t> namespaces_;
    std::map<std::vector<uint32_t>, uint32_t> ns_sets_;
    std::map<std::tuple<uint8_t, uint32_t, uint32_t>, uint32_t> multinames_;
    std::map<std::pair<uint32_t, std::vector<uint32_t>>, uint32_t> type_names_;
};

}  // namespace vindle::as3c
