// Our incremental collector (ours) against the Boehm collector (anchor) on the same
// allocation pattern: a long-lived graph of chunks with random edges that keeps being
// rewired, short-lived binary trees and linked lists, one "frame" at a time. Ours pays
// its collection debt after every frame; Boehm collects whenever it decides to.
//
// step_pause_figures reports, as counters, the longest single collect_debt() call (wall clock
// and thread CPU time) and the 99th percentile while a graph of ~100 MB live is mutated
// frame by frame through two whole collection cycles, split by phase, and the same
// figures for the calls the scheduler did not interrupt with another thread's turn
// (`step_unpreempted_*`, with `preempted_steps` counting the others).
#include "gc/gc.hpp"

#include <benchmark/benchmark.h>
#include <gc/gc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace gc = vindle::gc;

namespace {

constexpr int CHUNKS = 64;  // long-lived graph: CHUNKS x CHUNK_SIZE nodes
constexpr int CHUNK_SIZE = 1024;
constexpr int FRAMES = 60;
constexpr int TREE_DEPTH = 10;  // 2047 nodes per tree
constexpr int TREES_PER_FRAME = 8;
constexpr int LIST_PER_FRAME = 4000;
constexpr int REWIRES_PER_FRAME = 2000;

// ---------------------------------------------------------------------------
// Ours

struct Node final : gc::Object {
    explicit Node(int64_t v) : value(v) {}
    void trace(gc::Tracer& t) const override {
        t.visit(left);
        t.visit(right);
    }
    gc::Member<Node> left, right;
    int64_t value;
};

struct Chunk final : gc::Object {
    void trace(gc::Tracer& t) const override { t.visit_all(nodes); }
    std::vector<gc::Member<Node>> nodes;
};

struct Root final : gc::Object {
    void trace(gc::Tracer& t) const override {
        t.visit_all(chunks);
        t.visit(kept);
    }
    std::vector<gc::Member<Chunk>> chunks;
    gc::Member<Node> kept;
};

gc::Gc<Node> make_tree(gc::Mutation& mc, int depth) {
    auto n = mc.alloc<Node>(depth);
    if (depth > 0) {
        n->left.set(mc, make_tree(mc, depth - 1));
        n->right.set(mc, make_tree(mc, depth - 1));
    }
    return n;
}

void build_graph(gc::Mutation& mc, Root& root, std::mt19937& rng, int chunks, int chunk_size) {
    for (int c = 0; c < chunks; ++c) {
        auto chunk = mc.alloc<Chunk>();
        root.chunks.emplace_back(mc, chunk);
        chunk->nodes.reserve(static_cast<std::size_t>(chunk_size));
        for (int i = 0; i < chunk_size; ++i) chunk->nodes.emplace_back(mc, mc.alloc<Node>(i));
    }
    for (int i = 0; i < chunks * chunk_size; ++i) {
        auto& a = root.chunks[rng() % root.chunks.size()]->nodes[rng() % chunk_size];
        auto& b = root.chunks[rng() % root.chunks.size()]->nodes[rng() % chunk_size];
        a->left.set(mc, b.get());
    }
}

void frame_ours(gc::Mutation& mc, Root& root, std::mt19937& rng, int64_t& sum) {
    const std::size_t nchunks = root.chunks.size();
    const std::size_t csize = root.chunks[0]->nodes.size();
    for (int t = 0; t < TREES_PER_FRAME; ++t) {
        auto tree = make_tree(mc, TREE_DEPTH);
        sum += tree->left->value;
        if (t == 0) root.kept.set(mc, tree);
    }
    gc::Gc<Node> head;
    for (int i = 0; i < LIST_PER_FRAME; ++i) {
        auto n = mc.alloc<Node>(i);
        n->right.set(mc, head);
        head = n;
    }
    for (int i = 0; i < REWIRES_PER_FRAME; ++i) {
        auto& chunk = root.chunks[rng() % nchunks];
        auto& a = chunk->nodes[rng() % csize];
        if (i % 4 == 0) {
            auto n = mc.alloc<Node>(i);
            n->right.set(mc, head);
            chunk->nodes[rng() % csize].set(mc, n);
        } else {
            auto& b = root.chunks[rng() % nchunks]->nodes[rng() % csize];
            a->right.set(mc, b.get());
        }
    }
}

// A frame of a busy movie: about 100 KB of new objects, a few hundred rewired edges.
void frame_light(gc::Mutation& mc, Root& root, std::mt19937& rng, int64_t& sum) {
    const std::size_t nchunks = root.chunks.size();
    const std::size_t csize = root.chunks[0]->nodes.size();
    auto tree = make_tree(mc, 9);
    sum += tree->left->value;
    root.kept.set(mc, tree);
    for (int i = 0; i < 500; ++i) {
        auto& a = root.chunks[rng() % nchunks]->nodes[rng() % csize];
        auto& b = root.chunks[rng() % nchunks]->nodes[rng() % csize];
        if (i % 4 == 0)
            root.chunks[rng() % nchunks]->nodes[rng() % csize].set(mc, mc.alloc<Node>(i));
        else
            a->right.set(mc, b.get());
    }
}

// One pass of the pattern: drop the previous graph, build a new one, run the frames.
// Returns the peak of the memory the arena holds from the system.
std::size_t run_ours(gc::Arena<Root>& arena, int64_t& sum) {
    std::mt19937 rng(42);
    arena.mutate([&](gc::Mutation& mc, Root& root) {
        root.chunks.clear();
        build_graph(mc, root, rng, CHUNKS, CHUNK_SIZE);
    });
    std::size_t peak = 0;
    for (int f = 0; f < FRAMES; ++f) {
        arena.mutate([&](gc::Mutation& mc, Root& root) { frame_ours(mc, root, rng, sum); });
        peak = std::max(peak, arena.metrics().heap_bytes);
        arena.collect_debt();
    }
    return peak;
}

void BM_graph_frames_ours(benchmark::State& state) {
    // One arena for the whole run, as the anchor keeps one heap, warmed up by one
    // untimed pass on both sides.
    gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); });
    int64_t sum = 0;
    run_ours(arena, sum);
    const auto cycles_before = arena.metrics().cycles;
    std::size_t peak = 0;
    for (auto _ : state) peak = std::max(peak, run_ours(arena, sum));
    benchmark::DoNotOptimize(sum);
    state.counters["cycles"] = benchmark::Counter(static_cast<double>(arena.metrics().cycles - cycles_before),
                                                  benchmark::Counter::kAvgIterations);
    state.counters["heap_mb"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_graph_frames_ours)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Anchor: the same pattern on the Boehm collector

struct BNode {
    BNode* left;
    BNode* right;
    int64_t value;
};
struct BChunk {
    BNode** nodes;
};
struct BRoot {
    BChunk** chunks;
    BNode* kept;
};

BNode* balloc(int64_t v) {
    auto* n = static_cast<BNode*>(GC_MALLOC(sizeof(BNode)));
    n->value = v;
    return n;
}

BNode* make_tree_boehm(int depth) {
    BNode* n = balloc(depth);
    if (depth > 0) {
        n->left = make_tree_boehm(depth - 1);
        n->right = make_tree_boehm(depth - 1);
    }
    return n;
}

// Kept in static storage so that Boehm scans it as a root.
BRoot* g_boehm_root = nullptr;

void run_anchor(int64_t& sum) {
    std::mt19937 rng(42);
    auto* root = static_cast<BRoot*>(GC_MALLOC(sizeof(BRoot)));
    g_boehm_root = root;
    root->chunks = static_cast<BChunk**>(GC_MALLOC(sizeof(BChunk*) * CHUNKS));
    for (int c = 0; c < CHUNKS; ++c) {
        auto* chunk = static_cast<BChunk*>(GC_MALLOC(sizeof(BChunk)));
        root->chunks[c] = chunk;
        chunk->nodes = static_cast<BNode**>(GC_MALLOC(sizeof(BNode*) * CHUNK_SIZE));
        for (int i = 0; i < CHUNK_SIZE; ++i) chunk->nodes[i] = balloc(i);
    }
    for (int i = 0; i < CHUNKS * CHUNK_SIZE; ++i) {
        BNode* a = root->chunks[rng() % CHUNKS]->nodes[rng() % CHUNK_SIZE];
        BNode* b = root->chunks[rng() % CHUNKS]->nodes[rng() % CHUNK_SIZE];
        a->left = b;
    }
    for (int f = 0; f < FRAMES; ++f) {
        for (int t = 0; t < TREES_PER_FRAME; ++t) {
            BNode* tree = make_tree_boehm(TREE_DEPTH);
            sum += tree->left->value;
            if (t == 0) root->kept = tree;
        }
        BNode* head = nullptr;
        for (int i = 0; i < LIST_PER_FRAME; ++i) {
            BNode* n = balloc(i);
            n->right = head;
            head = n;
        }
        for (int i = 0; i < REWIRES_PER_FRAME; ++i) {
            BChunk* chunk = root->chunks[rng() % CHUNKS];
            BNode* a = chunk->nodes[rng() % CHUNK_SIZE];
            if (i % 4 == 0) {
                BNode* n = balloc(i);
                n->right = head;
                chunk->nodes[rng() % CHUNK_SIZE] = n;
            } else {
                BNode* b = root->chunks[rng() % CHUNKS]->nodes[rng() % CHUNK_SIZE];
                a->right = b;
            }
        }
    }
    g_boehm_root = nullptr;
}

void BM_graph_frames_anchor(benchmark::State& state) {
    int64_t sum = 0;
    run_anchor(sum);
    const auto gc_before = GC_get_gc_no();
    for (auto _ : state) run_anchor(sum);
    benchmark::DoNotOptimize(sum);
    state.counters["heap_mb"] = static_cast<double>(GC_get_heap_size()) / 1e6;
    state.counters["collections"] = benchmark::Counter(static_cast<double>(GC_get_gc_no() - gc_before),
                                                       benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_graph_frames_anchor)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Pause lengths on a ~100 MB heap

// Times the scheduler took this thread off its CPU against its will, so far.
long involuntary_switches() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nivcsw;
}

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void step_pause_figures(benchmark::State& state) {
    for (auto _ : state) {
        std::mt19937 rng(7);
        int64_t sum = 0;
        gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); });
        // 2.5 M nodes of 40 bytes with headers, plus chunks: about 100 MB live.
        arena.mutate([&](gc::Mutation& mc, Root& root) { build_graph(mc, root, rng, 2450, 1024); });
        const std::size_t live = arena.metrics().live_bytes;
        std::vector<double> mark_ms, sweep_ms, cpu_ms, unpreempted_ms;
        std::size_t preempted = 0;
        double max_cpu_ms = 0;
        std::size_t peak = 0;
        const std::size_t start_cycles = arena.metrics().cycles;
        while (arena.metrics().cycles < start_cycles + 2) {
            arena.mutate([&](gc::Mutation& mc, Root& root) { frame_light(mc, root, rng, sum); });
            peak = std::max(peak, arena.metrics().heap_bytes);
            const gc::Phase phase = arena.metrics().phase;
            const auto t0 = std::chrono::steady_clock::now();
            const double c0 = thread_cpu_ms();
            const long switches = involuntary_switches();
            arena.collect_debt();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (involuntary_switches() != switches)
                ++preempted;
            else
                unpreempted_ms.push_back(ms);
            max_cpu_ms = std::max(max_cpu_ms, thread_cpu_ms() - c0);
            cpu_ms.push_back(thread_cpu_ms() - c0);
            if (phase == gc::Phase::Sweep)
                sweep_ms.push_back(ms);
            else
                mark_ms.push_back(ms);
        }
        auto report = [&](const char* name, std::vector<double>& v) {
            std::sort(v.begin(), v.end());
            state.counters[std::string(name) + "_max_ms"] = v.empty() ? 0 : v.back();
            state.counters[std::string(name) + "_p99_ms"] = v.empty() ? 0 : v[v.size() * 99 / 100];
            state.counters[std::string(name) + "_p50_ms"] = v.empty() ? 0 : v[v.size() / 2];
        };
        std::vector<double> all = mark_ms;
        all.insert(all.end(), sweep_ms.begin(), sweep_ms.end());
        report("step", all);
        report("mark", mark_ms);
        report("sweep", sweep_ms);
        report("step_cpu", cpu_ms);
        report("step_unpreempted", unpreempted_ms);
        // CPU time of the thread: the wall-clock figures include preemption on a busy machine.
        state.counters["step_max_cpu_ms"] = max_cpu_ms;
        state.counters["live_mb"] = static_cast<double>(live) / 1e6;
        state.counters["heap_mb"] = static_cast<double>(peak) / 1e6;  // peak, from the system
        state.counters["frames"] = static_cast<double>(all.size());
        // Calls during which the scheduler gave the CPU to another thread: on a loaded
        // machine their wall time holds the other thread's turn.
        state.counters["preempted_steps"] = static_cast<double>(preempted);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(step_pause_figures)->Unit(benchmark::kMillisecond)->Iterations(1);

struct BoehmInit {
    BoehmInit() { GC_INIT(); }
} g_boehm_init;

}  // namespace
