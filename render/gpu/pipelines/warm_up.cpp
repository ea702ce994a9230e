// Pipeline warm-up, the background save of the pipeline cache file, and the
// pipeline settings a replacement device keeps.

#include "render/gpu/pipelines/warm_up.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/log.hpp"
#include "render/gpu/device/descriptors.hpp"
#include "render/gpu/device/gpu_jobs.hpp"
#include "render/gpu/filters/filters.hpp"
#include "render/gpu/pipelines/pipeline_cache.hpp"
#include "render/gpu/pipelines/pipelines.hpp"

namespace vindle::render::gpu {

namespace {

// Makes render pipelines on background threads before drawing needs them, and saves the pipeline
// cache afterwards. warm_up_pipelines starts one thread that loads the cache, picks the targets,
// queues the jobs and then becomes a worker beside the others it starts. Workers take jobs in
// queue order; the usual recipes of the first targets come first, and the ready flag is set when
// those are done. The last worker records the time, saves the cache unless stopped, and sets the
// finished flag. Callers follow progress through the WarmUp handle, which shares its state with
// the threads.
auto warm_up_log() { return vindle::logger("vindle_render_gpu::warm_up"); }

using Clock = std::chrono::steady_clock;

void add_target(std::vector<WarmUpTarget>& list, WarmUpTarget t) {
    // Compares with the last entry only, which is enough to merge the surface and RGBA targets
    // when both have the same format and sample count.
    if (list.empty() || !(list.back() == t)) list.push_back(t);
}

struct Job {
    std::string label;
    WarmUpTarget target;
    // Gives the number of pipelines it made.
    std::function<uint64_t()> run;
};

// Makes every slot of a recipe; gives how many were not made before.
uint64_t compile_recipe(ShapePipeline& recipe) {
    // Counted before compile_all, after which each slot would read as made. A recipe with only its
    // NoMask slot made gives 4.
    uint64_t missing = !recipe.made(std::nullopt);
    for (auto m : {MaskState::NoMask, MaskState::DrawMaskStencil, MaskState::DrawMaskedContent,
                   MaskState::ClearMaskStencil})
        missing += !recipe.made(m);
    recipe.compile_all();
    return missing;
}

// What the warm-up threads share.
// Members go in reverse order: the jobs, then the Descriptors, then the GPU job.
struct Work {
    // Begun when Work is built, before the thread starts, and held until the last thread lets go
    // of Work.
    GpuJob job = GpuJob::start();
    std::shared_ptr<Descriptors> descriptors;
    std::shared_ptr<WarmUpShared> shared;
    std::shared_ptr<std::atomic<bool>> hold;
    // Guards next and jobs once workers run. The first thread fills jobs without it, because no
    // other worker exists yet.
    std::mutex mu;
    std::vector<Job> jobs;
    size_t next = 0;
    // The first ready_count entries of jobs are the ones the ready flag waits for; outstanding
    // counts them down.
    size_t ready_count = 0;
    std::atomic<size_t> outstanding{0};
    // Workers that have not ended yet; whoever takes it from 1 to 0 calls finish.
    std::atomic<uint32_t> running{0};
    Clock::time_point started;
    uint32_t workers = 1;
};

// Linux allows 15 characters in a thread name and refuses longer ones; this one has 13.
void name_thread() { pthread_setname_np(pthread_self(), "vindle-warmup"); }

// Runs once, on the last worker, when no job is running any more. That is why it can empty the job
// list.
void finish(const std::shared_ptr<Work>& w) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - w->started);
    {
        std::lock_guard lock(w->shared->mu);
        w->shared->took = ms;
    }
    // A stopped warm-up does not save the cache; only a run that was not stopped writes it.
    if (w->shared->stop.load()) {
        warm_up_log()->info("Stopped making the pipelines ahead of time after {} ms", ms.count());
    } else {
        warm_up_log()->info("Made the pipelines ahead of time on {} threads in {} ms", w->workers,
                            ms.count());
        if (auto* cache = w->descriptors->pipeline_cache()) cache->save();
    }
    {
        std::lock_guard lock(w->mu);
        // Destroys the closures and with them the recipe and Descriptors references they hold,
        // even if Work itself lives a little longer.
        w->jobs.clear();
    }
    // Set last, so a caller that sees it true also finds the final time and job reports, and the
    // save call has returned.
    w->shared->finished.store(true);
}

// A null hold means start at once. Otherwise each worker polls the flag every millisecond before
// taking its first job.
void worker_loop(const std::shared_ptr<Work>& w) {
    while (w->hold && w->hold->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The stop flag is read between jobs only, so a job already started runs to its end.
    while (!w->shared->stop.load()) {
        Job* job = nullptr;
        size_t position = 0;
        {
            // The lock covers just the claim of an index, so jobs run in parallel. The pointer
            // stays valid after unlocking because jobs no longer grows once workers run and is
            // cleared only after the last one ends.
            std::lock_guard lock(w->mu);
            if (w->next >= w->jobs.size()) break;
            position = w->next++;
            job = &w->jobs[position];
        }
        auto& d = *w->descriptors;
        auto t0 = Clock::now();
        d.gave(WorkKind::PipelineWarmUp);
        uint64_t made = job->run();
        d.gave(WorkKind::PipelineWarmUp);
        {
            // The report is stored before outstanding is lowered, so when ready turns true the
            // reports of all the usual jobs are already there.
            std::lock_guard lock(w->shared->mu);
            w->shared->jobs.push_back(
                {job->label, job->target,
                 std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0), made});
        }
        // fetch_sub gives the value before the subtraction, so 1 marks the last usual job. With a
        // ready_count of 10, position 9 still counts, while position 10 fails the first test and
        // leaves the counter alone.
        if (position < w->ready_count && w->outstanding.fetch_sub(1) == 1) w->shared->ready.store(true);
    }
    // The last worker to end finishes the warm-up.
    if (w->running.fetch_sub(1) == 1) finish(w);
}

}  // namespace

// Splits the targets into those needed first (high quality) and those that can follow (medium).
// With a BGRA surface, 4 samples at high and 2 at medium, first holds 4x BGRA and 4x RGBA, and
// second 2x of each. With an RGBA surface each list shrinks to one entry.
WarmUpTargets warm_up_targets(uint32_t high_surface, uint32_t high_rgba, uint32_t medium_surface,
                              uint32_t medium_rgba, vgpu::TextureFormat surface, bool all) {
    const auto rgba = vgpu::TextureFormat::Rgba8Unorm;
    WarmUpTargets t;
    add_target(t.first, {high_surface, surface});
    add_target(t.first, {high_rgba, rgba});
    if (all) add_target(t.first, {1, rgba});
    auto in_first = [&](const WarmUpTarget& x) {
        return std::find(t.first.begin(), t.first.end(), x) != t.first.end();
    };
    // A medium target that already stands in first is dropped, as when both qualities come out at
    // 4 samples.
    for (WarmUpTarget x : {WarmUpTarget{medium_surface, surface}, WarmUpTarget{medium_rgba, rgba}})
        if (!in_first(x)) add_target(t.second, x);
    return t;
}

// Half the processors, between 1 and 4: 1 gives 1, 6 gives 3 and 16 gives 4. An unknown or
// non-positive count gives 1.
uint32_t warm_up_workers(std::optional<long> processors) {
    if (!processors || *processors <= 0) return 1;
    return uint32_t(std::clamp<long>(*processors / 2, 1, 4));
}

std::pair<bool, std::optional<std::string>> warm_up_all_for(uint32_t vendor, std::string_view adapter_name,
                                                            const std::optional<std::string>& switch_value) {
    // A value other than "0" forces everything on. "0" does not force it off: the adapter tests
    // below still decide.
    if (switch_value && *switch_value != "0") return {true, "VINDLE_WARM_UP_ALL"};
    std::string lower(adapter_name);
    // The cast to uint8_t matters because tolower is undefined for negative char values, which
    // non-ASCII names can contain.
    for (auto& c : lower) c = char(std::tolower(uint8_t(c)));
    // Either vendor id is enough, and so is the lower-cased name containing "adreno" when the id
    // is different.
    if (vendor == 0x5143 || vendor == 0x4D4F4351 || lower.find("adreno") != std::string::npos)
        return {true, "Qualcomm GPU"};
    return {false, std::nullopt};
}

bool warm_up_all(const Descriptors& descriptors) {
    // The first Descriptors to ask settles the answer for the whole process, and the log line
    // appears at most once. Later devices get the same answer even if their adapter differs.
    static const bool all = [&] {
        auto [on, why] =
            warm_up_all_for(descriptors.vendor, descriptors.info.name, env_value("VINDLE_WARM_UP_ALL"));
        if (on) warm_up_log()->info("Pipelines: all made ahead of time, as before ({})", *why);
        return on;
    }();
    return all;
}

bool WarmUp::wait_finished(std::chrono::milliseconds limit) const {
    auto until = Clock::now() + limit;
    // The flag is tested before the deadline, so a limit of 0 still gives true for a finished
    // warm-up. The wait may overrun the limit by about one sleep.
    while (!shared_->finished.load()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<WarmUpJobReport> WarmUp::jobs() const {
    // Returns a copy made under the lock, so it can be called while workers are still appending;
    // it then holds the jobs done so far.
    std::lock_guard lock(shared_->mu);
    return shared_->jobs;
}

std::chrono::milliseconds WarmUp::took() const {
    // The time is written only in finish, so it means something once finished() is true.
    std::lock_guard lock(shared_->mu);
    return shared_->took;
}

WarmUp warm_up_pipelines(std::shared_ptr<Descriptors> descriptors, vgpu::TextureFormat surface_format,
                         std::shared_ptr<std::atomic<bool>> hold_start) {
    auto shared = std::make_shared<WarmUpShared>();
    WarmUp handle(shared);
    auto w = std::make_shared<Work>();
    w->descriptors = std::move(descriptors);
    w->shared = shared;
    w->hold = std::move(hold_start);
    // The closure shares ownership of Work, so the detached thread needs nothing from the caller's
    // stack after this function returns.
    auto body = [w, surface_format] {
        name_thread();
        auto& d = *w->descriptors;
        w->started = Clock::now();
        // Comes before any Pipelines record is fetched, because a record's PipelineBase carries
        // the cache its recipes are made with.
        d.load_pipeline_cache();
        const bool all = warm_up_all(d);
        const auto rgba = vgpu::TextureFormat::Rgba8Unorm;
        auto targets =
            warm_up_targets(d.quality_sample_count(StageQuality::High, surface_format),
                            d.quality_sample_count(StageQuality::High, rgba),
                            d.quality_sample_count(StageQuality::Medium, surface_format),
                            d.quality_sample_count(StageQuality::Medium, rgba), surface_format, all);
        std::vector<std::pair<WarmUpTarget, std::shared_ptr<Pipelines>>> first;
        // These records are made here, before any worker starts; the ones for the second targets
        // are left to their jobs.
        for (auto t : targets.first) first.emplace_back(t, d.pipelines(t.sample_count, t.format));
        auto usual = [&](WarmUpTarget t, const std::shared_ptr<Pipelines>& p) {
            // Each closure holds its own shared_ptr to the recipe, so the recipe lives until the
            // job list is cleared.
            for (auto [label, recipe] :
                 {std::pair<const char*, std::shared_ptr<ShapePipeline>>{"Color", p->color},
                  {"Gradient", p->gradient},
                  {"Bitmap (Normal)", p->bitmaps[0]},
                  {"Lines", p->lines},
                  {"Alpha mask", p->alpha_mask}})
                w->jobs.push_back({label, t, [recipe] { return compile_recipe(*recipe); }});
        };
        for (auto& [t, p] : first) usual(t, p);
        // Has to be read before anything else is queued. Five recipes for each first target make
        // it 10 with two targets.
        w->ready_count = w->jobs.size();
        for (auto t : targets.second) {
            // Fetched when the job runs, so that the usual ones start at once.
            auto dp = w->descriptors;
            // Pairs a label with a function that picks the recipe, since the record it belongs to
            // may not exist until the job runs.
            for (auto [label, pick] :
                 {std::pair<const char*, std::function<std::shared_ptr<ShapePipeline>(Pipelines&)>>{
                      "Color", [](Pipelines& p) { return p.color; }},
                  {"Gradient", [](Pipelines& p) { return p.gradient; }},
                  {"Bitmap (Normal)", [](Pipelines& p) { return p.bitmaps[0]; }},
                  {"Lines", [](Pipelines& p) { return p.lines; }},
                  {"Alpha mask", [](Pipelines& p) { return p.alpha_mask; }}})
                w->jobs.push_back({label, t, [dp, t, pick] {
                                       return compile_recipe(*pick(*dp->pipelines(t.sample_count, t.format)));
                                   }});
        }
        // The filter pipelines, at one sample, after the filter set is made.
        {
            auto dp = w->descriptors;
            const WarmUpTarget one{1, rgba};
            // Turns the state before the call into a count: already made gives 0, made by this job
            // gives 1.
            auto made_now = [](bool before) -> uint64_t { return before ? 0 : 1; };
            w->jobs.push_back({"Blur filter", one, [dp, made_now] {
                                   auto& f = dp->filters();
                                   const bool before = f.blur.pipeline_made(1);
                                   f.blur.pipeline(*dp, 1);
                                   return made_now(before);
                               }});
            // Calling filters() here builds the set on this thread if needed, ahead of the
            // workers. Without a compute part no compute jobs are queued, which lets the two jobs
            // below dereference it unchecked.
            if (d.filters().blur.compute) {
                w->jobs.push_back({"Compute blur", one, [dp, made_now] {
                                       auto& c = *dp->filters().blur.compute;
                                       const bool before = c.pipeline_made();
                                       c.pipeline(*dp);
                                       return made_now(before);
                                   }});
                w->jobs.push_back({"Compute composite", one, [dp, made_now] {
                                       auto& c = *dp->filters().blur.compute;
                                       const bool before = c.composite_pipeline_made();
                                       c.composite_pipeline(*dp);
                                       return made_now(before);
                                   }});
            }
            w->jobs.push_back({"Glow filter", one, [dp, made_now] {
                                   auto& f = dp->filters();
                                   const bool before = f.glow.pipelines.made(1);
                                   f.glow_pipeline(*dp, 1);
                                   return made_now(before);
                               }});
            w->jobs.push_back({"Color matrix filter", one, [dp, made_now] {
                                   auto& f = dp->filters();
                                   const bool before = f.color_matrix.pipelines.made(1);
                                   f.color_matrix_pipeline(*dp, 1);
                                   return made_now(before);
                               }});
        }
        // Adds 14 recipes for each first target: five bitmap blends and nine complex ones. Bitmap
        // (Normal) is also among the usual jobs, so its second run normally reports 0 pipelines.
        if (all)
            for (auto& [t, p] : first) {
                for (uint32_t b = 0; b < TRIVIAL_BLENDS; ++b) {
                    auto recipe = p->bitmaps[b];
                    w->jobs.push_back({fmt::format("Bitmap ({})", debug_name(TrivialBlend(b))), t,
                                       [recipe] { return compile_recipe(*recipe); }});
                }
                for (uint32_t b = 0; b < COMPLEX_BLENDS; ++b) {
                    auto recipe = p->complex_blends[b];
                    w->jobs.push_back({fmt::format("Blend ({})", debug_name(ComplexBlend(b))), t,
                                       [recipe] { return compile_recipe(*recipe); }});
                }
            }
        // Set before any worker exists, since workers lower it without further checks.
        w->outstanding.store(w->ready_count);
        if (w->ready_count == 0) w->shared->ready.store(true);
        // sysconf gives -1 when the count is unknown, which becomes no value and so one worker.
        long cpus = sysconf(_SC_NPROCESSORS_ONLN);
        w->workers = warm_up_workers(cpus > 0 ? std::optional<long>(cpus) : std::nullopt);
        w->shared->workers.store(w->workers);
        // Set to the full number before the threads start. Counting up as they start could let a
        // quick worker reach zero and call finish while others were still to come.
        w->running.store(w->workers);
        // Starts at 1 because this thread is itself a worker, through the worker_loop call after
        // the loop.
        for (uint32_t i = 1; i < w->workers; ++i) {
            try {
                std::thread([w] {
                    name_thread();
                    worker_loop(w);
                }).detach();
            } catch (const std::system_error&) {
                // One worker fewer: the others take its share.
                w->running.fetch_sub(1);
            }
        }
        worker_loop(w);
    };
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
        warm_up_log()->warn("Couldn't make pipelines ahead of time: {}", e.what());
        // Both flags are set although nothing was made, so that code waiting on them does not wait
        // for a thread that never started.
        shared->ready.store(true);
        shared->finished.store(true);
    }
    return handle;
}

std::vector<std::string> describe_warm_up(const WarmUp& warm_up) {
    std::vector<std::string> lines;
    uint64_t total = 0;
    auto jobs = warm_up.jobs();
    for (const auto& j : jobs) total += j.pipelines;
    lines.push_back(fmt::format("Warm-up: {} jobs on {} threads in {} ms{}", jobs.size(), warm_up.workers(),
                                warm_up.took().count(), warm_up.finished() ? "" : " (not finished)"));
    // Job times are kept in microseconds: 1500 prints as 1.5 ms.
    for (const auto& j : jobs)
        lines.push_back(fmt::format("Warm-up: {} for {}x {}: {} pipelines in {:.1f} ms", j.label,
                                    j.target.sample_count, vgpu::debug_name(j.target.format), j.pipelines,
                                    double(j.took.count()) / 1000.0));
    return lines;
}

// ---------------------------------------------------------------- cache saving and device replacement

bool Descriptors::save_pipeline_cache_in_background() {
    auto* file = pipeline_cache();
    if (!file) return false;
    try {
        // The closure carries the GPU job and a copy of cache_file_ until save returns, because
        // the thread is detached and uses a plain pointer. Returning true means the save was
        // started, not that it succeeded.
        std::thread([file, job = GpuJob::start(), keep = cache_file_] {
            pthread_setname_np(pthread_self(), "vindle-pipcache");
            file->save();
            (void)keep;
        }).detach();
    } catch (const std::system_error& e) {
        warm_up_log()->warn("Couldn't save the compiled pipelines: {}", e.what());
        return false;
    }
    return true;
}

void Descriptors::keep_pipeline_settings_of(Descriptors& old) {
    // With multisampling not fixed, the old device's figures are fitted again on this one. When it
    // is fixed they are only stored, so that they are still there to hand on at the next
    // replacement.
    if (auto figures = old.frontend_figures()) {
        if (!multisampling_fixed())
            fit_multisampling(*figures);
        else {
            std::lock_guard lock(figures_mu_);
            figures_ = figures;
        }
    }
    // A directory already set on the new device wins over the old one.
    if (auto dir = old.pipeline_cache_dir(); dir && !pipeline_cache_dir()) set_pipeline_cache_dir(*dir);
    // Applies only when both devices have a compiler and the old one allowed background work;
    // otherwise the new compiler keeps its own setting. The switch is read again here, so "0"
    // turns it off even though the old device had it on.
    if (old.compiler && old.compiler->background_allowed && compiler) {
        auto sw = env_value("VINDLE_BACKGROUND_PIPELINES");
        compiler->background_allowed = !(sw && *sw == "0");
    }
}

}  // namespace vindle::render::gpu
