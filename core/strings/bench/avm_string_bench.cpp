// Script strings against the standard library on the same work: repeated
// concatenation (s = s + piece, a new immutable value per step) against
// reference-counted string values over one shared buffer, and interning against
// an std::unordered_set<std::u16string>.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/strings/avm_string/interner.hpp"
#include "gc/gc.hpp"

using namespace vindle;
using namespace vindle::common;

namespace {

struct Root final : gc::Object {
    AvmStringInterner interner;
    explicit Root(gc::Mutation& mc) : interner(mc) {}
    void trace(gc::Tracer& t) const override { interner.trace(t); }
};

gc::Arena<Root> make_arena() {
    return gc::Arena<Root>([](gc::Mutation& mc) { return mc.alloc<Root>(mc); });
}

// Keys with many repeats, as property names in scripts are.
std::vector<std::string> make_keys(int n) {
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) keys.push_back("property_" + std::to_string(i % (n / 4)));
    return keys;
}

void Concat_ours(benchmark::State& state) {
    auto arena = make_arena();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        arena.mutate([&](gc::Mutation& mc, Root&) {
            AvmString piece = AvmString::new_ascii_static(mc, "piece-");
            AvmString s = AvmString::new_ascii_static(mc, "");
            for (int i = 0; i < n; ++i) s = AvmString::concat(mc, s, piece);
            benchmark::DoNotOptimize(s.len());
        });
        arena.collect_debt();
    }
}
// The same work with the standard library's memory management: every `s + piece`
// is a new immutable string value (each intermediate one stays valid), made as a
// reference-counted heap object that shares one growing buffer, appended in place
// while the left side ends at the buffer's used end and copied into a buffer of
// twice the length otherwise. An std::u16string that one loop appends to makes no
// value per step and measures less than half of that.
struct SharedBuffer {
    std::u16string units;  // size() is the used count; capacity is reserved ahead
};
struct SharedString {
    std::shared_ptr<SharedBuffer> buffer;
    size_t len = 0;
};
std::shared_ptr<const SharedString> shared_concat(const std::shared_ptr<const SharedString>& left,
                                                  const std::shared_ptr<const SharedString>& right) {
    if (left->len == 0) return right;
    if (right->len == 0) return left;
    const std::u16string_view r(right->buffer->units.data(), right->len);
    SharedBuffer& b = *left->buffer;
    if (b.units.size() == left->len && b.units.capacity() - b.units.size() >= r.size()) {
        b.units.append(r);
        return std::make_shared<const SharedString>(SharedString{left->buffer, left->len + r.size()});
    }
    const size_t total = left->len + r.size();
    auto fresh = std::make_shared<SharedBuffer>();
    fresh->units.reserve(total < 32 ? 32 : 2 * total);
    fresh->units.append(b.units.data(), left->len);
    fresh->units.append(r);
    return std::make_shared<const SharedString>(SharedString{std::move(fresh), total});
}
void Concat_anchor(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto piece_buffer = std::make_shared<SharedBuffer>(SharedBuffer{u"piece-"});
        auto piece = std::make_shared<const SharedString>(SharedString{piece_buffer, 6});
        auto s = std::make_shared<const SharedString>();
        for (int i = 0; i < n; ++i) s = shared_concat(s, piece);
        benchmark::DoNotOptimize(s->len);
    }
}
BENCHMARK(Concat_ours)->Arg(100)->Arg(10000);
BENCHMARK(Concat_anchor)->Arg(100)->Arg(10000);

void Intern_ours(benchmark::State& state) {
    auto arena = make_arena();
    const auto keys = make_keys(static_cast<int>(state.range(0)));
    std::vector<wstr::WString> wkeys;
    for (const auto& k : keys) wkeys.push_back(wstr::WString::from_utf8(k));
    for (auto _ : state) {
        arena.mutate([&](gc::Mutation& mc, Root& root) {
            StringContext ctx(mc, root.interner);
            for (const auto& k : wkeys) benchmark::DoNotOptimize(ctx.intern_wstr(k.as_wstr()).repr().get());
        });
        arena.collect_all();  // every atom dies: the next round interns afresh
    }
}
void Intern_anchor(benchmark::State& state) {
    const auto keys = make_keys(static_cast<int>(state.range(0)));
    std::vector<std::u16string> ukeys;
    for (const auto& k : keys) ukeys.emplace_back(k.begin(), k.end());
    for (auto _ : state) {
        std::unordered_set<std::u16string> set;
        for (const auto& k : ukeys) benchmark::DoNotOptimize(&*set.insert(k).first);
    }
}
BENCHMARK(Intern_ours)->Arg(4000);
BENCHMARK(Intern_anchor)->Arg(4000);

}  // namespace
