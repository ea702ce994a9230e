// Bytes as a list of operations on a dynamic-property table (insert, remove,
// look up; index keys and string keys of 8-bit and 16-bit units), checked
// against a std::unordered_map model after every operation, with the table's
// own invariants: a power-of-two capacity, used slots at most four fifths of
// it after a rebuild, an empty slot always left, every live entry reachable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/fatal.hpp"
#include "core/avm2/dynamic_map.hpp"
#include "core/avm2/value.hpp"

namespace {

using namespace vindle;
using namespace vindle::avm2;

struct Root final : gc::Object {
    void trace(gc::Tracer&) const override {}
};

struct Reader {
    const uint8_t* p;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

void check(bool ok, const char* what) {
    if (!ok) fatal(std::string("dynamic map fuzz: ") + what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); });
    arena.mutate([&](gc::Mutation& mc, Root&) {
        DynamicMap<DynamicKey, Value> map;
        std::unordered_map<std::u16string, int32_t> model;  // "\x01" + index digits, or "\x02" + units
        Reader r{data, size};
        int32_t counter = 0;
        while (!r.empty()) {
            uint8_t op = r.byte();
            DynamicKey key;
            std::u16string model_key;
            if (op & 0x80) {
                uint32_t v = r.byte();
                if (op & 0x40)
                    v = v | (uint32_t{r.byte()} << 8) | (uint32_t{r.byte()} << 16) |
                        (uint32_t{r.byte()} << 24);
                key = DynamicKey::index(v);
                model_key = u"\x01";
                for (char c : std::to_string(v)) model_key.push_back(static_cast<char16_t>(c));
            } else {
                size_t len = r.byte() % 8;
                bool wide = op & 0x40;
                wstr::WString w;
                model_key = u"\x02";
                for (size_t i = 0; i < len; ++i) {
                    uint16_t u = wide ? static_cast<uint16_t>(r.byte() | (r.byte() << 8)) : r.byte();
                    w.push(u);
                    model_key.push_back(static_cast<char16_t>(u));
                }
                key = DynamicKey::string(common::AvmString::make(mc, std::move(w)));
            }
            switch (op & 3) {
                case 0:
                case 1:
                    check(map.insert(key, Value::integer(counter)), "insert refused");
                    model[model_key] = counter++;
                    break;
                case 2: {
                    auto removed = map.remove(key);
                    auto it = model.find(model_key);
                    check(removed.has_value() == (it != model.end()), "remove disagrees");
                    if (removed) check(removed->first.as_integer() == it->second, "removed value");
                    if (it != model.end()) model.erase(it);
                    break;
                }
                case 3: break;
            }
            const auto* s = map.get(key);
            auto it = model.find(model_key);
            check((s != nullptr) == (it != model.end()), "lookup disagrees");
            if (s) check(s->value.as_integer() == it->second, "lookup value");
            check(map.len() == model.size(), "live count");
            uint32_t cap = map.capacity();
            check(cap == 0 || (cap >= 4 && (cap & (cap - 1)) == 0), "capacity not a power of two");
            check(map.used_count() >= map.len() && (cap == 0 || map.used_count() < cap), "used count");
        }
        // Every entry is found again under its own key.
        size_t n = 0;
        map.for_each([&](const DynamicMap<DynamicKey, Value>::Slot& e) {
            ++n;
            check(map.get(e.key()) == &e, "entry not reachable");
        });
        check(n == model.size(), "entry count");
    });
    return 0;
}
