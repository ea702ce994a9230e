/*
 * Runs a movie's tag decoding on detached threads and hands each result over at most once.
 * Preparse::start launches one worker, which scans the tag stream into a table, may launch up to
 * two helpers, and then joins them in pulling indexes from a shared counter. A compare-and-swap on
 * a tag's state decides whether a worker or `take` owns it; results travel through a map guarded
 * by results_mutex_. Workers hold the Preparse weakly but the movie bytes strongly, so dropping
 * the Preparse stops them between tags. When anything fails or no thread can start, the caller
 * decodes the tag itself.
 */
#include "core/movie/preparse.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <exception>
#include <thread>

#include "base/log.hpp"
#include "core/movie/tag_utils.hpp"
#include "swf/avm2/read.hpp"
#include "swf/shape.hpp"

namespace vindle::common {

namespace {

std::shared_ptr<spdlog::logger> preparse_log() {
    static const auto log = vindle::logger("vindle_core::preparse");
    return log;
}

// Raised by spawn_worker before a thread exists, and lowered there on refusal or by RunningSlot
// afterwards.
std::atomic<unsigned> g_running{0};

// Guards g_decode_hook, because a std::function can't be copied by a worker while another thread
// replaces it.
std::mutex g_hook_mutex;
std::function<void(size_t)> g_decode_hook;

// Counts the processors this process may run on, which an affinity mask can make fewer than the
// machine has. The fallback may return 0, which worker_limit turns into one worker.
unsigned logical_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

// Holds one place of the process-wide worker count until the worker's task ends,
// or until the task is dropped because no thread could be made.
class RunningSlot {
public:
    // Does not raise g_running itself: the place must already have been counted when a slot is
    // made.
    RunningSlot() = default;
    // The source is disarmed, so however often the closure holding the slot is moved, the place is
    // given back once.
    RunningSlot(RunningSlot&& o) noexcept : armed_(o.armed_) { o.armed_ = false; }
    RunningSlot(const RunningSlot&) = delete;
    ~RunningSlot() {
        if (armed_) g_running.fetch_sub(1, std::memory_order_acq_rel);
    }

private:
    bool armed_ = true;
};

// Starts a "vindle-preparse" thread running `task` when the worker limit allows.
bool spawn_worker(std::function<void()> task) {
    const unsigned limit = Preparse::worker_limit(logical_processors());
    // fetch_add returns the count before the addition, so counting first and checking after leaves
    // no gap for two callers to take the same last place. With a limit of 3 and 2 running, two
    // callers at once see 2 and 3: the first goes on, the second undoes its addition.
    if (g_running.fetch_add(1, std::memory_order_acq_rel) >= limit) {
        g_running.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    RunningSlot slot;
    try {
        std::thread([slot = std::move(slot), task = std::move(task)]() mutable {
            pthread_setname_np(pthread_self(), Preparse::THREAD_NAME);
            // An exception leaving a thread's function would end the whole process through
            // std::terminate, so both handlers log it and let only this thread end.
            try {
                task();
            } catch (const std::exception& e) {
                // The claimed task was ended by its guard; this worker stops.
                preparse_log()->error("A background tag parser stopped: {}", e.what());
            } catch (...) {
                preparse_log()->error("A background tag parser stopped");
            }
        }).detach();
    } catch (const std::system_error& e) {
        // The closure was destroyed when the thread could not be made, and its slot lowered
        // g_running again, so nothing is left to undo here.
        preparse_log()->warn("Couldn't start parsing tags in the background: {}", e.what());
        return false;
    }
    return true;
}

// Decodes one tag body by its code. Read errors are dropped and become an empty result, which ends
// the task as failed; the main thread then decodes the same tag and meets the error itself.
std::optional<Preparsed> decode(swf::TagCode code, std::span<const uint8_t> body, uint8_t version) {
    swf::Reader r(body, version);
    auto shape = [&](uint8_t shape_version) -> std::optional<Preparsed> {
        auto s = swf::read_define_shape(r, shape_version);
        if (!s) return std::nullopt;
        // Only the id, the bounds and whether there are records are kept; the decoded records are
        // thrown away with `s`.
        return Preparsed{Preparsed::Shape{s->id, s->shape_bounds, s->edge_bounds, !s->shape.empty()}};
    };
    auto morph = [&](uint8_t morph_version) -> std::optional<Preparsed> {
        auto m = swf::read_define_morph_shape(r, morph_version);
        if (!m) return std::nullopt;
        return Preparsed{Preparsed::MorphShape{std::move(*m)}};
    };
    auto font = [&](uint8_t font_version) -> std::optional<Preparsed> {
        // Takes the body instead of `r`, since CompactFont::read makes two passes with readers of
        // its own.
        auto f = CompactFont::read(body, version, font_version);
        if (!f) return std::nullopt;
        return Preparsed{Preparsed::Font{std::move(*f)}};
    };
    switch (code) {
        case swf::TagCode::DefineShape: return shape(1);
        case swf::TagCode::DefineShape2: return shape(2);
        case swf::TagCode::DefineShape3: return shape(3);
        case swf::TagCode::DefineShape4: return shape(4);
        case swf::TagCode::DefineMorphShape: return morph(1);
        case swf::TagCode::DefineMorphShape2: return morph(2);
        case swf::TagCode::DefineFont2: return font(2);
        case swf::TagCode::DefineFont3: return font(3);
        case swf::TagCode::DoAbc:
        case swf::TagCode::DoAbc2: {
            // Both codes can be read alike because preparse_table has already cut the flags and
            // name off a DoAbc2 body.
            auto abc = swf::avm2::read::Reader(body).read();
            if (!abc) return std::nullopt;
            return Preparsed{Preparsed::Abc{std::move(*abc)}};
        }
        default: return std::nullopt;
    }
}

}  // namespace

// The worker side of a Preparse.
struct PreparseWorker {
    // Ends a claimed task: with its result when `finish` is called, otherwise (the
    // decode failed or the worker is being unwound) as failed, so that a `take`
    // waiting for it always wakes.
    class ClaimGuard {
    public:
        ClaimGuard(Preparse& p, size_t index) : p_(p), index_(index) {}
        ClaimGuard(const ClaimGuard&) = delete;
        ClaimGuard& operator=(const ClaimGuard&) = delete;
        ~ClaimGuard() {
            if (!ended_) finish(std::nullopt);
        }
        // The state changes under results_mutex_ because `take` tests it under that mutex before
        // sleeping; otherwise the change and its notification could fall between the test and the
        // sleep and be missed. `ended_` keeps the destructor from turning DONE into TAKEN.
        void finish(std::optional<Preparsed> result) {
            ended_ = true;
            {
                std::lock_guard lock(p_.results_mutex_);
                Preparse::Tag& t = p_.tags_[index_];
                if (result) {
                    // Stored before the state becomes DONE, so a DONE tag has its entry in the
                    // map.
                    p_.results_.insert_or_assign(index_, std::move(*result));
                    t.state.store(Preparse::DONE, std::memory_order_release);
                } else {
                    t.state.store(Preparse::TAKEN, std::memory_order_release);
                }
            }
            p_.ready_.notify_all();
        }

    private:
        Preparse& p_;
        size_t index_;
        bool ended_ = false;
    };

    // Loop run by every worker: take the next index, claim that tag, decode it, publish the
    // result. It ends when the table is used up or the Preparse is gone.
    static void work(const std::weak_ptr<Preparse>& weak, const std::shared_ptr<const ByteVec>& data,
                     uint8_t version) {
        for (;;) {
            // Locked anew for each tag, so a dropped movie costs at most the decode in progress.
            // `data` is a separate strong reference, so the bytes outlive that decode.
            std::shared_ptr<Preparse> p = weak.lock();
            if (!p) return;
            // The acquire load pairs with the release store in build_table and makes tags_ and
            // num_tags_ readable without a lock.
            if (!p->built_.load(std::memory_order_acquire)) return;
            // Relaxed order is enough, as the counter only has to give each worker a different
            // index; the tag's state does the synchronizing.
            const size_t i = p->next_.fetch_add(1, std::memory_order_relaxed);
            if (i >= p->num_tags_) return;
            Preparse::Tag& t = p->tags_[i];
            uint8_t expected = Preparse::WAITING;
            // Fails when `take` claimed the tag first; the main thread is then decoding it, so the
            // worker moves on.
            if (!t.state.compare_exchange_strong(expected, Preparse::RUNNING, std::memory_order_acq_rel))
                continue;
            // Declared after `p`, so it is destroyed first and can still reach the Preparse while
            // unwinding.
            ClaimGuard guard(*p, i);
            {
                std::function<void(size_t)> hook;
                {
                    std::lock_guard lock(g_hook_mutex);
                    // Copied so that the hook runs without the mutex: a hook that blocks then
                    // holds up neither other workers nor a replacement.
                    hook = g_decode_hook;
                }
                if (hook) hook(i);
            }
            guard.finish(decode(t.code, data->view().subspan(t.offset, t.length), version));
        }
    }

    static void first(const std::weak_ptr<Preparse>& weak, const std::shared_ptr<const ByteVec>& data,
                      uint8_t version, bool preparse_abc) {
        {
            // This strong reference ends with the block. Kept during the call to `work`, it would
            // hold the Preparse alive until the last tag and defeat the weak pointer.
            std::shared_ptr<Preparse> p = weak.lock();
            if (!p) return;
            if (!p->built_.load(std::memory_order_acquire)) p->build_table(data->view(), preparse_abc);
            // Rounds up: 64 tags make 1 chunk and no helper, 65 make 2 chunks and one helper, 200
            // make 4 chunks, capped at 3 workers and so two helpers. Helpers start only after the
            // table is built, since `work` returns at once without it.
            const size_t chunks =
                (p->num_tags_ + Preparse::TASKS_PER_WORKER - 1) / Preparse::TASKS_PER_WORKER;
            if (chunks >= 2) {
                const size_t extra = std::min<size_t>(chunks, Preparse::MAX_WORKERS_PER_MOVIE) - 1;
                for (size_t k = 0; k < extra; ++k)
                    if (spawn_worker([weak, data, version] { work(weak, data, version); }))
                        p->workers_started_.fetch_add(1, std::memory_order_relaxed);
            }
        }
        work(weak, data, version);
    }
};

// Walks the tag headers without decoding bodies. The entries come out with strictly rising
// offsets, because each body lies behind its own header, and `take` relies on that order for its
// binary search. A damaged stream keeps the entries found before the damage.
std::vector<PreparseTableEntry> preparse_table(std::span<const uint8_t> data, bool preparse_abc) {
    std::vector<PreparseTableEntry> out;
    // Offsets and lengths are stored in 32 bits, so a larger stream gets no table.
    if (data.size() >= (uint64_t{1} << 32)) return out;
    size_t pos = 0;
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); };
    // `pos` never passes the end, as each advance is checked first, so this subtraction can't
    // wrap.
    while (data.size() - pos >= 2) {
        const uint16_t header = u16(pos);
        pos += 2;
        // The upper ten bits are the code and the lower six the length. Bytes 85 00 (hex) give
        // 133, which is code 2 with 5 bytes; a length of 63 means that a 32-bit length follows.
        const uint16_t code = header >> 6;
        size_t length = header & 63;
        if (length == 63) {
            if (data.size() - pos < 4) break;
            length = static_cast<uint32_t>(u16(pos)) | static_cast<uint32_t>(u16(pos + 2)) << 16;
            pos += 4;
        }
        if (length > data.size() - pos) break;
        if (code == 0) break;
        const size_t body = pos;
        pos += length;
        auto add = [&](size_t offset, size_t len) {
            out.push_back(
                {static_cast<uint32_t>(offset), static_cast<uint32_t>(len), static_cast<swf::TagCode>(code)});
        };
        switch (code) {
            case 2:
            case 22:
            case 32:
            case 83:  // DefineShape 1 to 4
            case 46:
            case 84:  // DefineMorphShape 1 and 2
            case 48:
            case 75:  // DefineFont2 and DefineFont3
                add(body, length);
                break;
            case 72:  // DoAbc
                if (preparse_abc) add(body, length);
                break;
            case 82: {  // DoAbc2: the block follows the 32-bit flags and the name
                if (!preparse_abc || length < 4) break;
                auto rest = data.subspan(body + 4, length - 4);
                const void* nul = rest.empty() ? nullptr : std::memchr(rest.data(), 0, rest.size());
                if (nul == nullptr) break;
                const size_t name_len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - rest.data());
                // With a body at 100 of 20 bytes and a two-letter name, the block starts at 100 +
                // 4 + 2 + 1 = 107 and has 13 bytes, ending at 120 with the tag.
                add(body + 4 + name_len + 1, length - 4 - name_len - 1);
                break;
            }
            default: break;
        }
    }
    return out;
}

void Preparse::build_table(std::span<const uint8_t> data, bool preparse_abc) {
    auto entries = preparse_table(data, preparse_abc);
    // Allocated at its final size, because a Tag holds an atomic and can't be moved into a growing
    // vector.
    tags_ = std::make_unique<Tag[]>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        tags_[i].offset = entries[i].offset;
        tags_[i].length = entries[i].length;
        tags_[i].code = entries[i].code;
    }
    num_tags_ = entries.size();
    // Must come last: once this is visible, other threads read the table without a lock, and its
    // offsets, lengths and codes no longer change.
    built_.store(true, std::memory_order_release);
}

std::span<const Preparse::Tag> Preparse::tags() const {
    if (!table_built()) return {};
    return {tags_.get(), num_tags_};
}

std::shared_ptr<Preparse> Preparse::start(std::shared_ptr<const ByteVec> data, uint8_t version,
                                          bool preparse_abc) {
    auto p = std::make_shared<Preparse>();
    // The worker gets only the weak pointer, so the returned one decides how long the Preparse
    // lives. If no worker starts, the table stays unbuilt and `take` returns nothing for every
    // tag.
    std::weak_ptr<Preparse> weak = p;
    if (spawn_worker([weak, data = std::move(data), version, preparse_abc] {
            PreparseWorker::first(weak, data, version, preparse_abc);
        }))
        p->workers_started_.fetch_add(1, std::memory_order_relaxed);
    return p;
}

std::optional<Preparsed> Preparse::take(std::span<const uint8_t> data, std::span<const uint8_t> body) {
    if (!table_built()) return std::nullopt;
    // Compared as integers, since ordering pointers from unrelated buffers is not defined by the
    // language. The size test subtracts instead of adding, so a huge body size can't wrap.
    const auto base = reinterpret_cast<uintptr_t>(data.data());
    const auto start = reinterpret_cast<uintptr_t>(body.data());
    if (data.empty() || start < base || start >= base + data.size() ||
        body.size() > base + data.size() - start)
        return std::nullopt;
    const size_t offset = start - base;
    // The last task whose offset is not greater than the body's.
    Tag* first = tags_.get();
    Tag* last = first + num_tags_;
    // With offsets 10, 50 and 90, a body at 50 finds 90 and steps back to 50; a body at 5 finds
    // the first entry and has no match.
    Tag* it = std::upper_bound(first, last, offset, [](size_t off, const Tag& t) { return off < t.offset; });
    if (it == first) return std::nullopt;
    --it;
    // Both must match exactly, so a DoAbc2 body has to be passed without its flags and name.
    if (it->offset != offset || it->length != body.size()) return std::nullopt;
    const size_t index = static_cast<size_t>(it - first);

    uint8_t expected = WAITING;
    // On success the caller owns the tag and no worker will touch it. On failure `expected` holds
    // the state found, which leaves RUNNING and DONE for the code below.
    if (it->state.compare_exchange_strong(expected, TAKEN, std::memory_order_acq_rel)) return std::nullopt;
    if (expected == TAKEN) return std::nullopt;
    std::unique_lock lock(results_mutex_);
    ready_.wait(lock, [&] { return it->state.load(std::memory_order_acquire) != RUNNING; });
    // The exchange lets one caller see DONE; a second one, or a caller whose worker failed, sees
    // TAKEN.
    if (it->state.exchange(TAKEN, std::memory_order_acq_rel) != DONE) return std::nullopt;
    // Takes the entry out of the map, so the result is moved to the caller and not kept twice.
    auto node = results_.extract(index);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

unsigned Preparse::worker_limit(unsigned logical_processors) {
    if (logical_processors <= 1) return 1;
    // 4 processors give 3 workers, and 7 or more give 6.
    return std::min(logical_processors - 1, 6u);
}

// Can briefly include an attempt that spawn_worker is about to refuse.
unsigned Preparse::running() { return g_running.load(std::memory_order_acquire); }

// An empty function removes the hook, though a worker that has already copied the old one may
// still call it.
void Preparse::set_decode_hook_for_testing(std::function<void(size_t)> hook) {
    std::lock_guard lock(g_hook_mutex);
    g_decode_hook = std::move(hook);
}

// ---------------------------------------------------------------------------
// CompactFont

swf::Result<CompactFont> CompactFont::read(std::span<const uint8_t> body, uint8_t swf_version,
                                           uint8_t font_version) {
    // The first pass decodes the outlines, and its failure fails the whole read. The second only
    // locates the glyph data; if it fails, the decoded outlines are used and glyph_offsets stays
    // empty.
    swf::Reader decoding(body, swf_version);
    auto decoded = swf::read_define_font_2_inner(decoding, font_version, true);
    if (!decoded) return std::unexpected(decoded.error());
    swf::Reader compact_reader(body, swf_version);
    auto compact = swf::read_define_font_2_inner(compact_reader, font_version, false);

    auto& [font, views] = compact ? *compact : *decoded;
    const auto base = reinterpret_cast<uintptr_t>(body.data());
    CompactFont out;
    if (!font.name.empty()) {
        const auto name = reinterpret_cast<uintptr_t>(font.name.data());
        // Turns the name's address into offsets: a body at address 1000 with a 6-byte name at 1005
        // gives 5 and 11.
        if (name < base || name - base + font.name.size() > body.size())
            return std::unexpected(swf::Error::invalid_data("font name outside its tag"));
        out.name_start = static_cast<uint32_t>(name - base);
        out.name_end = static_cast<uint32_t>(name - base + font.name.size());
    }
    if (compact) {
        std::vector<uint32_t> offsets;
        offsets.reserve(views.size());
        for (auto v : views) {
            const auto p = reinterpret_cast<uintptr_t>(v.data());
            if (p < base || p - base > UINT32_MAX)
                return std::unexpected(swf::Error::invalid_data("glyph data outside its tag"));
            offsets.push_back(static_cast<uint32_t>(p - base));
        }
        out.glyph_offsets = std::move(offsets);
    }
    out.font = std::move(font);
    // The name still points into the tag body, so it is cleared to let the record outlive those
    // bytes.
    out.font.name = swf::SwfStr();
    return out;
}

swf::SwfStr CompactFont::name(std::span<const uint8_t> body) const {
    if (name_end > body.size() || name_start > name_end) return swf::SwfStr();
    return swf::SwfStr(body.subspan(name_start, name_end - name_start));
}

std::vector<std::span<const uint8_t>> CompactFont::glyph_views(std::span<const uint8_t> body) const {
    std::vector<std::span<const uint8_t>> out;
    if (!glyph_offsets) return out;
    out.reserve(glyph_offsets->size());
    // The clamp turns an offset past a shorter body into an empty view, where subspan would have
    // undefined behaviour.
    for (uint32_t o : *glyph_offsets) out.push_back(body.subspan(std::min<size_t>(o, body.size())));
    return out;
}

// ---------------------------------------------------------------------------

void SwfMovieData::parse_ahead() {
    // Later calls do nothing, so set_avm1_loaded has an effect only before the first one.
    if (preparse_) return;
    const bool preparse_abc = (header_.file_attribute_flags & 0x08) != 0 && !avm1_loaded_;
    preparse_ = Preparse::start(data_, header_.version, preparse_abc);
}

}  // namespace vindle::common
