// Frame and pass timings.

#include "render/gpu/backend/gpu_times.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/env.hpp"
#include "base/log.hpp"

namespace vindle::render::gpu {

namespace {
// Collects GPU timings at two grains. The frame timer splits a drawn frame into CPU drawing and
// the blocking wait after it, and averages both over 48 frames for the log. The pass profiler
// gives scopes pairs of timestamp queries as they open; resolve, end_frame and finished_frame then
// have to follow in that order to copy the ticks out, map them and rebuild the tree. Such a tree
// is what GpuPasses::add takes, flattening it into one sample series per path until take empties
// them. Frames being read back queue in pending_, so new ones can be recorded meanwhile.
auto gpu_times_log() { return vindle::logger("vindle_render_gpu::gpu_times"); }

// Negative spans, which a clock handed to end_with could produce, count as zero so that they
// cannot shrink the totals.
double secs(GpuTimes::Clock::duration d) {
    if (d.count() < 0) return 0;
    return std::chrono::duration<double>(d).count();
}
}  // namespace

bool GpuTimes::wanted() { return env_value("VINDLE_GPU_TIMES").has_value(); }

void GpuTimes::end(vgpu::Device& device) {
    end_with([&] { (void)device.poll(true); }, [] { return Clock::now(); });
}

// With a start at 0 ms and clock readings of 3 ms and 5 ms around the wait, the frame adds 3 ms of
// drawing and 2 ms of GPU time, and 2.0 joins the samples.
void GpuTimes::end_with(const std::function<void()>& wait, const std::function<Clock::time_point()>& now) {
    if (!started) return;
    auto start = *started;
    // Cleared at once, so a second call without a new start adds no frame.
    started.reset();
    auto t0 = now();
    wait();
    drawing_secs += secs(t0 - start);
    auto t1 = now();
    double gpu = secs(t1 - t0);
    gpu_secs += gpu;
    // A full list drops further samples while the totals and the frame count go on.
    if (samples.size() < MAX_SAMPLES) samples.push_back(float(gpu * 1000.0));
    frames += 1;
    if (frames < 48) return;
    auto l = gpu_times_log();
    if (l->should_log(spdlog::level::info))
        l->info("Per frame drawn, over {} frames: {:.3f} ms drawing, then {:.3f} ms on the GPU after it",
                frames, drawing_secs * 1000.0 / frames, gpu_secs * 1000.0 / frames);
    frames = 0;
    drawing_secs = 0;
    gpu_secs = 0;
}

std::vector<float> GpuTimes::take_samples() {
    std::vector<float> out = std::move(samples);
    samples.clear();
    return out;
}

bool GpuPasses::on() {
    static const bool value = on_for(env_value("VINDLE_GPU_PASSES"));
    return value;
}

// Passes sharing a path are merged: two "gpu/blur" passes of 1.5 and 0.5 ms become one entry of 2
// ms with 2 occurrences. An untimed pass adds no entry of its own, yet its label stays in the path
// of its timed children.
void GpuPasses::walk(const std::string& prefix, const std::vector<ProfiledPass>& passes,
                     std::vector<PassTotal>& entries) {
    for (const auto& p : passes) {
        std::string name = prefix + "/" + p.label;
        if (p.time) {
            double ms = (p.time->second - p.time->first) * 1000.0;
            bool found = false;
            for (auto& e : entries)
                if (e.name == name) {
                    e.ms += ms;
                    e.occurrences += 1;
                    found = true;
                    break;
                }
            if (!found) entries.push_back({name, ms, 1});
        }
        walk(name, p.nested, entries);
    }
}

void GpuPasses::add(const std::vector<ProfiledPass>& passes) {
    std::vector<PassTotal> entries;
    walk("gpu", passes, entries);
    std::optional<double> first, last;
    for (const auto& p : passes) {
        if (!p.time) continue;
        // A NaN never replaces a number.
        if (!first || std::isnan(*first) || p.time->first < *first) first = p.time->first;
        if (!last || std::isnan(*last) || p.time->second > *last) last = p.time->second;
    }
    // The span from the earliest start to the latest end of the top-level passes, not their sum:
    // passes at 0 to 2 ms and 3 to 5 ms give 5, gap included.
    double all = first ? (*last - *first) * 1000.0 : 0.0;
    entries.push_back({"gpu/all", all, 1});
    for (auto& e : entries) {
        PassSeries* s = nullptr;
        for (auto& candidate : series)
            if (candidate.name == e.name) {
                s = &candidate;
                break;
            }
        if (!s) {
            // A pass first seen now gets zeros for the frames before it, so that index i means the
            // same frame in every series.
            series.push_back({std::vector<float>(frames, 0.0f), e.name, 0});
            s = &series.back();
        }
        s->samples.push_back(float(e.ms));
        s->calls += e.occurrences;
    }
    frames += 1;
    // Series without a pass in this frame get a zero, which keeps all lengths equal to the frame
    // count.
    for (auto& s : series)
        if (s.samples.size() < frames) s.samples.resize(frames, 0.0f);
}

std::vector<PassRecord> GpuPasses::take() {
    frames = 0;
    std::vector<PassRecord> out;
    out.reserve(series.size());
    for (auto& s : series) {
        out.push_back(
            {std::move(s.samples), "gpu", s.name.substr(std::min<size_t>(4, s.name.size())), s.calls});
        // The series and its name stay behind, so a pass that has gone quiet still gets records of
        // zeros later.
        s.samples = {};
        s.calls = 0;
    }
    return out;
}

// ---------------------------------------------------------------- pass profiler

PassProfiler::PassProfiler(vgpu::Device device, vgpu::Queue queue, bool enabled, uint32_t max_passes)
    : device_(std::move(device)), queue_(std::move(queue)), max_queries_(max_passes * 2) {
    enabled_ = enabled && (device_.features() & vgpu::FEATURE_TIMESTAMP_QUERY) &&
               (device_.features() & vgpu::FEATURE_TIMESTAMP_QUERY_INSIDE_ENCODERS);
    if (!enabled_) return;
    inside_passes_ = (device_.features() & vgpu::FEATURE_TIMESTAMP_QUERY_INSIDE_PASSES) != 0;
    queries_ = device_.create_query_set({.label = "GPU pass profiler", .count = max_queries_});
    resolve_ = device_.create_buffer(
        {.size = uint64_t(max_queries_) * 8, .usage = vgpu::BUFFER_QUERY_RESOLVE | vgpu::BUFFER_COPY_SRC});
}

template <class Recorder>
uint32_t PassProfiler::open_scope(std::string label, bool timed, Recorder& recorder) {
    // The index is the position in the list, so a parent's index is always lower than its
    // children's; finished_frame relies on that.
    uint32_t index = uint32_t(scopes_.size());
    Scope s{std::move(label), open_.empty() ? std::nullopt : std::optional(open_.back()), 0, false};
    // A scope past the query set's room is kept in the tree without a time.
    if (timed && next_query_ + 2 <= max_queries_) {
        // Start and end take neighbouring queries: the third timed scope of a frame gets 4 and 5.
        s.begin_query = next_query_;
        next_query_ += 2;
        recorder.write_timestamp(queries_, s.begin_query);
    } else {
        s.begin_query = UINT32_MAX;
    }
    scopes_.push_back(std::move(s));
    open_.push_back(index);
    return index;
}

template <class Recorder>
void PassProfiler::close_scope(uint32_t index, Recorder& recorder) {
    if (index >= scopes_.size()) return;
    auto& s = scopes_[index];
    if (s.begin_query != UINT32_MAX) recorder.write_timestamp(queries_, s.begin_query + 1);
    s.ended = true;
    // Removes the index wherever it stands, so scopes may be closed out of order.
    std::erase(open_, index);
}

uint32_t PassProfiler::begin_scope(vgpu::CommandEncoder& encoder, std::string label) {
    return open_scope(std::move(label), enabled_, encoder);
}
void PassProfiler::end_scope(vgpu::CommandEncoder& encoder, uint32_t index) { close_scope(index, encoder); }
uint32_t PassProfiler::begin_scope(vgpu::RenderPass& pass, std::string label) {
    return open_scope(std::move(label), inside_passes_, pass);
}
void PassProfiler::end_scope(vgpu::RenderPass& pass, uint32_t index) { close_scope(index, pass); }

void PassProfiler::resolve(vgpu::CommandEncoder& encoder) {
    if (!enabled_ || next_query_ == 0) return;
    Pending p;
    p.queries = next_query_;
    p.readback = device_.create_buffer(
        {.size = uint64_t(next_query_) * 8, .usage = vgpu::BUFFER_MAP_READ | vgpu::BUFFER_COPY_DST});
    // The ticks go through resolve_ because the mappable buffer is created only for mapping and as
    // a copy destination. At 8 bytes a query, three timed scopes copy 48 bytes.
    encoder.resolve_query_set(queries_, 0, next_query_, resolve_, 0);
    encoder.copy_buffer_to_buffer(resolve_, 0, p.readback, 0, uint64_t(next_query_) * 8);
    p.scopes = std::move(scopes_);
    pending_.push_back(std::move(p));
    scopes_.clear();
    open_.clear();
    next_query_ = 0;
    resolved_ = true;
}

void PassProfiler::end_frame() {
    if (!resolved_) {
        // A frame without timestamps still gives its tree (every pass untimed).
        if (!scopes_.empty() || enabled_) {
            Pending p;
            p.scopes = std::move(scopes_);
            // With state 1 and no queries the frame counts as finished straight away and gives an
            // untimed tree.
            p.state = std::make_shared<int>(1);
            if (enabled_) pending_.push_back(std::move(p));
        }
        scopes_.clear();
        open_.clear();
        next_query_ = 0;
        return;
    }
    resolved_ = false;
    auto& p = pending_.back();
    p.state = std::make_shared<int>(0);
    // The callback holds the state weakly, so it does nothing if the pending frame is gone when it
    // runs.
    std::weak_ptr<int> state = p.state;
    p.readback.map_async(vgpu::MapMode::Read, 0, uint64_t(p.queries) * 8, [state](vgpu::MapStatus status) {
        if (auto s = state.lock()) *s = status == vgpu::MapStatus::Success ? 1 : 2;
    });
}

std::optional<std::vector<ProfiledPass>> PassProfiler::finished_frame() {
    if (pending_.empty()) return std::nullopt;
    (void)device_.poll(false);
    auto& p = pending_.front();
    // Only the front is looked at, so trees come out in frame order and a waiting frame holds back
    // those behind it.
    if (!p.state || *p.state == 0) return std::nullopt;
    std::vector<uint64_t> ticks(p.queries, 0);
    bool timed = false;
    // A failed mapping (state 2) still yields the tree, with every pass untimed.
    if (*p.state == 1 && p.queries) {
        auto bytes = p.readback.mapped_range(0, uint64_t(p.queries) * 8);
        if (bytes.size() == ticks.size() * 8) {
            std::memcpy(ticks.data(), bytes.data(), bytes.size());
            timed = true;
        }
        p.readback.unmap();
    }
    // The period is in nanoseconds per tick: at 1.0, a tick value of 2,000,000 becomes 0.002
    // seconds.
    const double period = double(queue_.timestamp_period()) * 1e-9;
    // Builds the tree: children follow their parent's index order.
    std::vector<ProfiledPass> nodes(p.scopes.size());
    for (size_t i = 0; i < p.scopes.size(); ++i) {
        const auto& s = p.scopes[i];
        nodes[i].label = s.label;
        if (timed && s.ended && s.begin_query != UINT32_MAX) {
            double start = double(ticks[s.begin_query]) * period,
                   end = double(ticks[s.begin_query + 1]) * period;
            nodes[i].time = {start, end};
        }
    }
    std::vector<ProfiledPass> roots;
    // Children are attached from the last to the first so that every child is
    // complete before it is moved into its parent.
    std::vector<std::vector<ProfiledPass>> children(p.scopes.size());
    // If scopes 1 and 2 are children of 0, they are pushed as 2, 1, and the reverse iterators put
    // them back as 1, 2. The roots are reversed for the same reason.
    for (size_t i = p.scopes.size(); i-- > 0;) {
        nodes[i].nested.assign(std::make_move_iterator(children[i].rbegin()),
                               std::make_move_iterator(children[i].rend()));
        if (p.scopes[i].parent)
            children[*p.scopes[i].parent].push_back(std::move(nodes[i]));
        else
            roots.push_back(std::move(nodes[i]));
    }
    std::reverse(roots.begin(), roots.end());
    pending_.erase(pending_.begin());
    return roots;
}

}  // namespace vindle::render::gpu
