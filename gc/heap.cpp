#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <sys/mman.h>
#include <unistd.h>

#include "gc/gc.hpp"

#ifdef VINDLE_GC_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace vindle::gc {

using detail::Header;

namespace {

// Work units charged for sweeping one object (marking charges the object's bytes).
constexpr std::size_t SWEEP_COST = 16;
// Work units charged per pointer visited while marking.
constexpr std::size_t VISIT_COST = 8;
constexpr std::size_t UNLIMITED = std::numeric_limits<std::size_t>::max();
// `collect_debt()` stops paying its share of the debt once this much wall time has
// passed, and looks at the clock after every slice of this much work (about a tenth
// of a millisecond of marking; smaller slices cost marking speed).
constexpr std::chrono::microseconds MAX_COLLECT_TIME{500};
constexpr std::size_t SLICE_WORK = 64 * 1024;

using detail::BLOCK_HEADER;
using detail::BLOCK_SIZE;
using detail::CLASS_COUNT;
using detail::class_of;
using detail::class_size;
using detail::MAX_SMALL;
static_assert(class_size(class_of(16)) == 16 && class_size(class_of(48)) == 48);
static_assert(class_size(class_of(40)) == 40 && class_size(class_of(257)) == 264 &&
              class_size(class_of(280)) == 280 && class_size(class_of(289)) == 320);
static_assert(class_size(class_of(352)) == 352 && class_size(class_of(512)) == 512 &&
              class_size(class_of(513)) == 640);
static_assert(class_of(288) == 35 && class_of(289) == 36 && class_of(512) == 42 && class_of(513) == 43);
// Every size fits its class, whose cells are less than one step of that range
// larger, and each class is the cell size of its own.
constexpr bool classes_fit() {
    for (std::size_t total = detail::MIN_CELL; total <= MAX_SMALL; ++total) {
        const std::size_t step = total <= detail::FINE_MAX ? 8 : total <= 512 ? 32 : 128;
        const std::size_t cell = class_size(class_of(total));
        if (cell < total || cell >= total + step || class_of(cell) != class_of(total)) return false;
    }
    return true;
}
static_assert(classes_fit());
static_assert(class_of(MAX_SMALL) == CLASS_COUNT - 1 && class_size(CLASS_COUNT - 1) == MAX_SMALL);

using detail::poison;
using detail::unpoison;

#if defined(__linux__) && !defined(MADV_POPULATE_WRITE)
// Linux 5.14's advice, for C libraries whose headers predate it.
constexpr int MADV_POPULATE_WRITE = 23;
#endif

// Asks the system to give a new block all its pages at once (Linux 5.14 and
// later; elsewhere the call fails and the pages come one fault at a time, as
// they are first written). A script that runs long within one frame fills
// fresh blocks without any collection between, and taking a fault per page was
// a large share of its time: one call for the block's pages costs about a
// fifth less than the faults. A young heap (a movie starting, a runtime made
// for one short run) touches only a few pages of its first blocks: asking for
// all of them would cost it more than the faults, so only a heap past its
// first POPULATE_FROM_BLOCKS blocks asks.
//
// The objects made in those blocks keep their tables and element storage in
// the C heap, which the same script fills as fast, from the free room at its
// top. A block taken from that top (the C heap ends at the program break a
// little past it) therefore has the rest of the top asked for in the same
// call, up to HEAP_TOP_MAX past the block: that room is already the
// program's, and its next small allocations land there.
constexpr std::size_t POPULATE_FROM_BLOCKS = 64;
constexpr std::uintptr_t HEAP_TOP_MAX = 1024 * 1024;

void populate_block(void* b) {
#if defined(__linux__)
    constexpr std::uintptr_t PAGE = 4096;
    // The range asked for last: a block carved from it needs only the top
    // that has grown since (asking again for pages already there costs a
    // walk over them). Only a hint: should the heap shrink and grow again,
    // its pages come by faults as before.
    thread_local std::uintptr_t asked_from = 0, asked_to = 0;
    auto from = (reinterpret_cast<std::uintptr_t>(b) + PAGE - 1) & ~(PAGE - 1);
    auto to = (reinterpret_cast<std::uintptr_t>(b) + BLOCK_SIZE) & ~(PAGE - 1);
    const auto brk = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const auto top = brk & ~(PAGE - 1);
    if (brk != static_cast<std::uintptr_t>(-1) && top >= to && top - to <= HEAP_TOP_MAX) {
        if (from >= asked_from && to <= asked_to) {
            from = asked_to;
        } else {
            asked_from = from;
        }
        to = top;
        asked_to = top;
    }
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)b;
#endif
}

// A heap whose blocks come from chunks (below) no longer grows the C heap
// itself, but the tables of its objects still fill it from its top: each block
// taken from a chunk has the top that has grown since asked for (at most
// HEAP_TOP_MAX below the program break).
void populate_heap_top() {
#if defined(__linux__)
    constexpr std::uintptr_t PAGE = 4096;
    thread_local std::uintptr_t asked_to = 0;
    const auto brk = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (brk == static_cast<std::uintptr_t>(-1)) return;
    const auto top = brk & ~(PAGE - 1);
    const std::uintptr_t from = std::max(asked_to, top > HEAP_TOP_MAX ? top - HEAP_TOP_MAX : 0);
    if (top > from) ::madvise(reinterpret_cast<void*>(from), top - from, MADV_POPULATE_WRITE);
    asked_to = top;
#endif
}

// Past its first CHUNK_FROM_BLOCKS blocks, a heap takes its blocks from chunks
// of CHUNK_SIZE of its own, aligned to their size and asked to be backed by
// huge pages. A script that allocates for long within one frame fills every
// block fresh, and the system spent about as long giving it pages (a fault,
// a zeroed page and its bookkeeping per 4 KiB) as the script spent running;
// a huge page takes one fault and one page-table entry for the whole chunk,
// and the objects in it miss the TLB less. All of a chunk's pages are asked
// for when it is mapped (where no huge page is to be had, they come in that
// one call instead of a fault each). A small heap stays in malloc'd blocks
// and pays for no chunk it would not fill.
//
// A new chunk's blocks all become spare blocks, and a chunk is unmapped only
// once all its blocks are spare again. The last bytes of a block's header
// room tell whether it lies in a chunk, and the chunk's first block counts
// how many of the chunk's blocks are spare.
constexpr std::size_t CHUNK_SIZE = 2 * 1024 * 1024;
constexpr uint32_t CHUNK_BLOCKS = CHUNK_SIZE / BLOCK_SIZE;
constexpr std::size_t CHUNK_FROM_BLOCKS = POPULATE_FROM_BLOCKS;

struct BlockTag {
    uint32_t in_chunk;
    uint32_t spare_in_chunk;  // in a chunk's first block: its blocks that are spare
};
constexpr std::size_t TAG_OFFSET = BLOCK_HEADER - sizeof(BlockTag);

BlockTag& tag_of(const void* b) {
    return *reinterpret_cast<BlockTag*>(reinterpret_cast<std::uintptr_t>(b) + TAG_OFFSET);
}
unsigned char* chunk_of(const void* b) {
    return reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(b) & ~(CHUNK_SIZE - 1));
}
uint32_t& spare_in_chunk(const void* b) { return tag_of(chunk_of(b)).spare_in_chunk; }

// A new chunk, or null where chunks are not made (blocks are malloc'd then).
unsigned char* map_chunk() {
#if defined(__linux__)
    // Twice the size, so that an aligned chunk lies inside; the rest goes back.
    void* p = ::mmap(nullptr, 2 * CHUNK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + CHUNK_SIZE - 1) & ~(std::uintptr_t{CHUNK_SIZE} - 1);
    if (aligned > start) ::munmap(p, aligned - start);
    if (const std::uintptr_t tail = start + 2 * CHUNK_SIZE - (aligned + CHUNK_SIZE); tail != 0)
        ::munmap(reinterpret_cast<void*>(aligned + CHUNK_SIZE), tail);
    auto* base = reinterpret_cast<unsigned char*>(aligned);
    ::madvise(base, CHUNK_SIZE, MADV_HUGEPAGE);
    ::madvise(base, CHUNK_SIZE, MADV_POPULATE_WRITE);
#ifdef VINDLE_GC_ASAN
    // The objects in a chunk may hold the only pointers to malloc'd memory
    // (their tables and buffers): the leak checker must look in it.
    __lsan_register_root_region(base, CHUNK_SIZE);
#endif
    return base;
#else
    return nullptr;
#endif
}

void unmap_chunk(unsigned char* base) {
#ifdef VINDLE_GC_ASAN
    // Spare blocks are poisoned: what is mapped here later must not inherit it.
    __asan_unpoison_memory_region(base, CHUNK_SIZE);
    __lsan_unregister_root_region(base, CHUNK_SIZE);
#endif
    ::munmap(base, CHUNK_SIZE);
}

// The cells of a spare block are poisoned; its header stays readable.
void poison_block(void* b) {
#ifdef VINDLE_GC_ASAN
    __asan_poison_memory_region(static_cast<unsigned char*>(b) + BLOCK_HEADER, BLOCK_SIZE - BLOCK_HEADER);
#else
    (void)b;
#endif
}
void unpoison_block(void* b) {
#ifdef VINDLE_GC_ASAN
    __asan_unpoison_memory_region(static_cast<unsigned char*>(b) + BLOCK_HEADER, BLOCK_SIZE - BLOCK_HEADER);
#else
    (void)b;
#endif
}

// Maps a chunk and makes its blocks spare, the first to be taken last in the list
// (when no chunk can be mapped, nothing changes).
template <class Block>
void add_chunk(std::vector<Block*>& spare) {
    unsigned char* base = map_chunk();
    if (base == nullptr) return;
    for (uint32_t i = CHUNK_BLOCKS; i-- > 0;) {
        unsigned char* b = base + std::size_t{i} * BLOCK_SIZE;
        tag_of(b).in_chunk = 1;
        poison_block(b);
        spare.push_back(reinterpret_cast<Block*>(b));
    }
    tag_of(base).spare_in_chunk = CHUNK_BLOCKS;
}

// Unmaps chunks whose blocks are all spare, until about `excess` spare blocks have
// gone.
template <class Block>
void release_idle_chunks(std::vector<Block*>& spare, std::size_t excess) {
    std::vector<unsigned char*> idle;
    for (Block* b : spare)
        if (tag_of(b).in_chunk && b == static_cast<void*>(chunk_of(b)) &&
            tag_of(b).spare_in_chunk == CHUNK_BLOCKS && idle.size() * CHUNK_BLOCKS < excess)
            idle.push_back(chunk_of(b));
    if (idle.empty()) return;
    std::sort(idle.begin(), idle.end());
    std::erase_if(spare, [&](Block* b) {
        return tag_of(b).in_chunk && std::binary_search(idle.begin(), idle.end(), chunk_of(b));
    });
    for (unsigned char* c : idle) unmap_chunk(c);
}

}  // namespace

// ---------------------------------------------------------------------------
// Tracer

void Tracer::visit_slow(const Object* o) {
    Header* h = detail::header_of(o);
    if (h->flags & detail::FLAG_DEAD) vindle::fatal("GC: a strong pointer to a freed object was traced");
    if (verify_) {
        if (h->mark != strong_) vindle::fatal("GC: a marked object points to an unmarked one");
        return;
    }
    heap_.mark_gray(o);
}

void Tracer::drain() {
    for (const Object*& o : pending_) {
        if (o != nullptr && detail::header_of(o)->mark != strong_) visit_slow(o);
        o = nullptr;
    }
}

void Tracer::visit_weak_slow(const Object* o) {
    Header* h = detail::header_of(o);
    if (verify_) {
        if (h->mark != strong_ && h->mark != strong_ + 1)
            vindle::fatal("GC: a marked object weakly points to an unretained one");
        return;
    }
    h->mark = strong_ + 1;
}

void Tracer::register_ephemerons(const detail::EphemeronBase& table) {
    if (verify_) return;
    Header* h = detail::header_of(&table);
    if (h->flags & detail::FLAG_EPHEMERON) return;
    h->flags |= detail::FLAG_EPHEMERON;
    heap_.ephemerons_.push_back(&table);
}

// ---------------------------------------------------------------------------
// Heap

Heap::Heap(ArenaOptions options)
    : options_(options),
      fast_alloc_(!options.debug_checks),
      owner_(std::this_thread::get_id()),
      classes_(CLASS_COUNT) {
    current_.fill(&no_room_);
    try_current_.fill(&no_room_);
    wake_threshold_ = options_.min_sleep_bytes;
}

// Never written: it has neither a free cell nor a fresh one.
Heap::Block Heap::no_room_{};

std::pair<std::size_t, std::size_t> Heap::uncounted_fresh() const {
    // Only a current block takes cells fresh in line (`try_current_` holds the
    // same blocks or none), and the general path counts the block it takes
    // from at once.
    std::size_t bytes = 0, objects = 0;
    for (const Block* b : current_) {
        const auto n = static_cast<std::size_t>(b->fresh - b->fresh_counted);
        if (n == 0) continue;
        bytes += n;
        objects += n / b->cell_size;
    }
    return {bytes, objects};
}

void Heap::refresh_all_current() {
    for (std::size_t cls = 0; cls < CLASS_COUNT; ++cls) refresh_current(cls);
}

Heap::~Heap() {
    for (auto& slot : roots_) slot->heap = nullptr;
    // Every cell's flags are read once and sorted by one test: most cells
    // need nothing here (free, or no finalizer and a destructor that frees
    // nothing), and a live one with neither a finalizer nor an optional
    // destructor is destroyed at once. (`for_each_object`'s walk, with its
    // test of the free flag taken into that one.)
    const auto end_cell = [](Header* h) {
        constexpr uint8_t sorted =
            detail::FLAG_FREE | detail::FLAG_DEAD | detail::FLAG_FINALIZE | detail::FLAG_NO_DESTROY;
        const uint8_t f = h->flags & sorted;
        if (f == detail::FLAG_NO_DESTROY) return;
        auto* o = reinterpret_cast<Object*>(h + 1);
        if (f == 0) {
            o->~Object();
            return;
        }
        if (f & (detail::FLAG_FREE | detail::FLAG_DEAD)) return;
        o->finalize();
        // (The finalizer may have asked for the destructor.)
        if (!(h->flags & detail::FLAG_NO_DESTROY)) o->~Object();
    };
    // A block none of whose objects has anything to run is not read at all: a
    // heap that grew large within one frame is mostly such blocks, and reading
    // them was most of the teardown's time. (With debug checks, every block is
    // read, and one not marked that holds such an object is a fault.)
    for (Block* b : blocks_) {
        if (!b->ends_with_work && !options_.debug_checks) continue;
        const std::size_t cell_size = b->cell_size;
        auto* cell = cells_of(b);
        auto* const end = b->fresh;
        if (!b->ends_with_work) {
            for (; cell != end; cell += cell_size) {
                const uint8_t f = reinterpret_cast<Header*>(cell)->flags;
                if (!(f & (detail::FLAG_FREE | detail::FLAG_DEAD)) && detail::ends_with_work(f))
                    vindle::fatal("GC: a block holding an object with a destructor to run was not marked so");
            }
            continue;
        }
        for (; cell != end; cell += cell_size) end_cell(reinterpret_cast<Header*>(cell));
    }
    for (Header* h : large_)
        if (h != nullptr) end_cell(h);
    std::vector<unsigned char*> chunks;
    for (const std::vector<Block*>* list : {&blocks_, &spare_blocks_})
        for (Block* b : *list) {
            if (tag_of(b).in_chunk) {
                if (b == static_cast<void*>(chunk_of(b))) chunks.push_back(chunk_of(b));
                continue;
            }
            unpoison_block(b);
            std::free(b);
        }
    for (unsigned char* c : chunks) unmap_chunk(c);
    for (Header* h : large_) std::free(h);  // null entries are ignored
}

template <class F>
void Heap::for_each_object(F&& f) {
    // `f` changes no block (it destroys or traces objects): the walk keeps each
    // block's bounds in registers instead of reading them again past every call.
    for (Block* b : blocks_) {
        const std::size_t cell_size = b->cell_size;
        auto* cell = cells_of(b);
        auto* const end = b->fresh;
        for (; cell != end; cell += cell_size) {
            auto* h = reinterpret_cast<Header*>(cell);
            if (!(h->flags & detail::FLAG_FREE)) f(h);
        }
    }
    for (Header* h : large_)
        if (h != nullptr) f(h);
}

void Heap::check_thread() const {
    if (std::this_thread::get_id() != owner_)
        vindle::fatal("GC arena used from a thread other than the one that made it");
}

void Heap::check_mutation() const {
    if (!in_scope_) vindle::fatal("GC objects changed outside the mutation scope");
    check_thread();
}

void Heap::enter_scope() {
#ifndef NDEBUG
    check_thread();
#else
    if (options_.debug_checks) check_thread();
#endif
    if (in_scope_) vindle::fatal("GC arena already borrowed");
    in_scope_ = true;
}

void* Heap::allocate_slow(std::size_t size, uint8_t flags) {
    if (options_.debug_checks) check_mutation();
    if (size > std::numeric_limits<uint32_t>::max() - sizeof(Header))
        vindle::fatal("GC allocation too large");
    const std::size_t total = sizeof(Header) + size;
    if (total <= MAX_SMALL) {
        const std::size_t cls = class_of(total);
        return init_cell(static_cast<Header*>(allocate_small(cls, class_size(cls), flags)), size, flags);
    }
    auto* h = static_cast<Header*>(allocate_large(size));
    large_.push_back(h);
    allocated_bytes_ += total;
    ++allocated_objects_;
    return init_cell(h, size, flags | detail::FLAG_LARGE);
}

void* Heap::allocate_small(std::size_t cls, std::size_t cell_size, uint8_t flags) {
    SizeClass& c = classes_[cls];
    for (;;) {
        if (c.available.empty() && !sweep_for(cls)) new_block(cls, cell_size);
        Block* b = c.available.back();
        Header* h = nullptr;
        // (In the order of `take_cell`.)
        if (b->fresh < b->fresh_end) {
            h = reinterpret_cast<Header*>(b->fresh);
            b->fresh += cell_size;
            count_fresh(b);
        } else if (detail::FreeCell* cell = b->free) {
            unpoison(cell, cell_size);
            b->free = cell->next;
            --b->free_count;
            allocated_bytes_ += cell_size;
            ++allocated_objects_;
            h = &cell->header;
        } else {
            b->available = false;
            c.available.pop_back();
            refresh_current(cls);
            continue;
        }
        if (detail::ends_with_work(flags)) b->ends_with_work = true;
        return h;
    }
}

// While sweeping, a class that runs out of room sweeps its own blocks first: the cells
// it frees are then reused while still in the cache. The work counts as paid.
bool Heap::sweep_for(std::size_t cls) {
    SizeClass& c = classes_[cls];
    while (!c.to_sweep.empty()) {
        Block* b = c.to_sweep.back();
        c.to_sweep.pop_back();
        if (!b->unswept) continue;
        debt_ -= static_cast<double>(sweep_block(b));
        if (!c.available.empty()) return true;
    }
    return false;
}

void Heap::new_block(std::size_t cls, std::size_t cell_size) {
    static_assert(sizeof(Block) <= TAG_OFFSET);
    if (spare_blocks_.empty() && blocks_.size() >= CHUNK_FROM_BLOCKS) add_chunk(spare_blocks_);
    Block* b;
    if (!spare_blocks_.empty()) {
        b = spare_blocks_.back();
        spare_blocks_.pop_back();
        unpoison_block(b);
        if (tag_of(b).in_chunk) {
            --spare_in_chunk(b);
            populate_heap_top();
        }
    } else {
        // At a multiple of its size, as in a chunk (`note_needs_destructor`).
        b = static_cast<Block*>(std::aligned_alloc(BLOCK_SIZE, BLOCK_SIZE));
        if (b == nullptr) vindle::fatal("out of memory in the GC arena");
        if (blocks_.size() >= POPULATE_FROM_BLOCKS) populate_block(b);
        tag_of(b).in_chunk = 0;
    }
    b->cell_size = static_cast<uint32_t>(cell_size);
    b->fresh = cells_of(b);
    b->fresh_end = b->fresh + (BLOCK_SIZE - BLOCK_HEADER) / cell_size * cell_size;
    b->fresh_counted = b->fresh;
    b->free_count = 0;
    b->size_class = static_cast<uint32_t>(cls);
    b->available = true;
    b->unswept = false;
    b->ends_with_work = false;
    b->free = nullptr;
    blocks_.push_back(b);
    classes_[cls].available.push_back(b);
    refresh_current(cls);
}

void* Heap::allocate_large(std::size_t size) {
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (h == nullptr) vindle::fatal("out of memory in the GC arena");
    return h;
}

void Heap::mark_gray(const Object* o) {
    Header* h = detail::header_of(o);
    h->mark = strong_;
    h->flags |= detail::FLAG_GRAY;
    gray_.push(o);
}

void Heap::write_barrier_marking(const Object* owner) {
    if (owner == nullptr) return;
    Header* h = detail::header_of(owner);
    if (h->mark == strong_ && !(h->flags & detail::FLAG_GRAY)) {
        h->flags |= detail::FLAG_GRAY;
        gray_.push(owner);
    }
}

std::shared_ptr<detail::RootSlot> Heap::stash(const Object* o) {
    if (o == nullptr) vindle::fatal("GC: stashing a null pointer");
    check_mutation();
    barrier(o);
    auto slot = std::make_shared<detail::RootSlot>(detail::RootSlot{o, this});
    roots_.push_back(slot);
    return slot;
}

const Object* Heap::fetch(const detail::RootSlot& slot) const {
    if (slot.heap != this) vindle::fatal("mismatched root set");
    return slot.object;
}

void Heap::trace_roots() {
    if (root_ != nullptr) barrier(root_);
    std::erase_if(roots_, [](const std::shared_ptr<detail::RootSlot>& s) { return s.use_count() == 1; });
    for (const auto& s : roots_) barrier(s->object);
}

// ---------------------------------------------------------------------------
// Cycle

void Heap::start_cycle() {
    strong_ = strong_ == 1 ? 3 : 1;
    mark_word_ = detail::header_mark_word(strong_);
    phase_ = Phase::Mark;
    try_current_.fill(&no_room_);
    marked_bytes_ = 0;
    settle_debt();
    debt_rate_ = options_.work_factor;
    trace_roots();
}

std::size_t Heap::mark_step(std::size_t budget) {
    Tracer tracer(*this, strong_, false);
    std::size_t work = 0;
    std::size_t bytes = 0;
    while (work < budget) {
        if (gray_.empty()) {
            tracer.drain();
            if (!gray_.empty()) continue;
            if (settle_ephemerons()) continue;
            finish_marking();
            break;
        }
        const Object* o = gray_.pop();
        // The next few objects are traced soon: fetch their fields meanwhile (the
        // header was touched when they were marked; the fields may lie on the next line).
        if (const Object* soon = gray_.peek(2)) {
            const auto* next = reinterpret_cast<const unsigned char*>(soon);
            __builtin_prefetch(next);
            __builtin_prefetch(next + 32);
        }
        Header* h = detail::header_of(o);
        h->flags &= static_cast<uint8_t>(~detail::FLAG_GRAY);
        const std::size_t visits = tracer.visits_;
        o->trace(tracer);
        // An object's work is its bytes plus its edges (a container's elements lie
        // outside the object).
        bytes += sizeof(Header) + h->size;
        work += sizeof(Header) + h->size + VISIT_COST * (tracer.visits_ - visits);
    }
    marked_bytes_ += bytes;
    tracer.drain();
    return work;
}

// Traces the values of ephemerons whose keys got marked; true when that made anything
// newly reachable.
bool Heap::settle_ephemerons() {
    Tracer tracer(*this, strong_, false);
    // Tables can be registered while settling (a value may hold a table).
    for (std::size_t i = 0; i < ephemerons_.size(); ++i) ephemerons_[i]->settle(tracer);
    tracer.drain();
    return !gray_.empty();
}

void Heap::finish_marking() {
    Tracer tracer(*this, strong_, false);
    for (const detail::EphemeronBase* table : ephemerons_) {
        table->prune(tracer);
        detail::header_of(table)->flags &= static_cast<uint8_t>(~detail::FLAG_EPHEMERON);
    }
    ephemerons_.clear();
    if (options_.debug_checks) verify_marking();
    phase_ = Phase::Sweep;
    sweep_block_ = 0;
    sweep_block_end_ = blocks_.size();
    sweep_large_ = 0;
    sweep_large_end_ = large_.size();
    large_kept_ = 0;
    for (SizeClass& c : classes_) {
        c.available.clear();
        c.to_sweep.clear();
    }
    refresh_all_current();
    std::size_t sweep_work = SWEEP_COST * large_.size();
    for (Block* b : blocks_) {
        b->unswept = true;
        b->available = false;
        classes_[b->size_class].to_sweep.push_back(b);
        sweep_work += SWEEP_COST * cells_handed_out(b);
    }
    // The next cycle starts once a share of what was found live has been allocated
    // again; sweeping is paced to be over by then (most of it is done by allocation
    // itself, which sweeps the blocks it takes cells from).
    wake_from_ = paced_bytes();
    wake_threshold_ =
        std::max(options_.min_sleep_bytes,
                 static_cast<std::size_t>(static_cast<double>(marked_bytes_) * options_.sleep_factor));
    debt_ = 0;
    debt_from_ = paced_bytes();
    debt_rate_ = static_cast<double>(sweep_work) / static_cast<double>(wake_threshold_ + 1);
}

void Heap::verify_marking() {
    Tracer verifier(*this, strong_, true);
    if (root_ != nullptr && detail::header_of(root_)->mark != strong_)
        vindle::fatal("GC: the root was not marked");
    for (const auto& s : roots_)
        if (detail::header_of(s->object)->mark != strong_) vindle::fatal("GC: a dynamic root was not marked");
    for_each_object([&](Header* h) {
        if (h->mark != strong_) return;
        if (h->flags & detail::FLAG_DEAD) vindle::fatal("GC: a freed object was marked strongly");
        reinterpret_cast<const Object*>(h + 1)->trace(verifier);
    });
}

void Heap::destroy(Header* h) {
    auto* o = reinterpret_cast<Object*>(h + 1);
    if (h->flags & detail::FLAG_FINALIZE) o->finalize();
    if (!(h->flags & detail::FLAG_NO_DESTROY)) o->~Object();
    h->flags |= detail::FLAG_DEAD;
}

void Heap::free_cell(Block* b, Header* h) {
    freed_bytes_ += b->cell_size;
    ++freed_objects_;
    ++b->free_count;
    auto* cell = reinterpret_cast<detail::FreeCell*>(h);
    if (options_.debug_checks) std::memset(static_cast<void*>(h + 1), 0xdd, b->cell_size - sizeof(Header));
    h->flags = detail::FLAG_FREE;
    h->mark = 0;
    cell->next = b->free;
    b->free = cell;
    poison(cell, b->cell_size);
    if (!b->available) {
        b->available = true;
        classes_[b->size_class].available.push_back(b);
        refresh_current(b->size_class);
    }
}

std::size_t Heap::sweep_block(Block* b) {
    if (!b->unswept) return SWEEP_COST;
    b->unswept = false;
    const uint8_t strong = strong_;
    const uint8_t weak = static_cast<uint8_t>(strong_ + 1);
    auto* cells = cells_of(b);
    const uint32_t n = cells_handed_out(b);
    for (uint32_t i = 0; i < n; ++i) {
        auto* h = reinterpret_cast<Header*>(cells + std::size_t{i} * b->cell_size);
        if (h->flags & detail::FLAG_FREE || h->mark == strong) continue;
        if (!(h->flags & detail::FLAG_DEAD)) destroy(h);
        // Still weakly referenced: the memory stays as a tombstone.
        if (h->mark != weak) free_cell(b, h);
    }
    if (!b->available && (b->free != nullptr || b->fresh < b->fresh_end)) {
        b->available = true;
        classes_[b->size_class].available.push_back(b);
        refresh_current(b->size_class);
    }
    return SWEEP_COST * n;
}

std::size_t Heap::sweep_step(std::size_t budget) {
    std::size_t work = 0;
    const uint8_t weak = static_cast<uint8_t>(strong_ + 1);
    while (work < budget) {
        if (sweep_block_ < sweep_block_end_) {
            work += sweep_block(blocks_[sweep_block_++]);
            continue;
        }
        if (sweep_large_ == sweep_large_end_) {
            // Objects allocated while sweeping follow the survivors.
            large_.erase(large_.begin() + static_cast<std::ptrdiff_t>(large_kept_),
                         large_.begin() + static_cast<std::ptrdiff_t>(sweep_large_end_));
            finish_cycle();
            break;
        }
        Header* h = large_[sweep_large_];
        large_[sweep_large_++] = nullptr;
        work += SWEEP_COST;
        if (h->mark != strong_) {
            if (!(h->flags & detail::FLAG_DEAD)) destroy(h);
            if (h->mark != weak) {
                const std::size_t total = sizeof(Header) + h->size;
                freed_bytes_ += total;
                ++freed_objects_;
                if (options_.debug_checks) std::memset(static_cast<void*>(h), 0xdd, total);
                std::free(h);
                continue;
            }
        }
        large_[large_kept_++] = h;
    }
    return work;
}

// Frees blocks left empty by the sweep.
void Heap::release_empty_blocks() {
    for (SizeClass& c : classes_) std::erase_if(c.available, [](Block* b) { return holds_none(b); });
    refresh_all_current();
    // Empty blocks are kept for reuse, up to as many as are in use, which spares the
    // system allocator and fresh pages; the rest go back.
    // The blocks of a chunk all stay, until the whole chunk can go.
    std::size_t keep = std::max<std::size_t>(64, blocks_.size());
    std::erase_if(blocks_, [&](Block* b) {
        if (!holds_none(b)) return false;
        if (tag_of(b).in_chunk) {
            ++spare_in_chunk(b);
        } else if (spare_blocks_.size() >= keep) {
            std::free(b);
            return true;
        }
        poison_block(b);
        spare_blocks_.push_back(b);
        return true;
    });
    if (spare_blocks_.size() > keep) release_idle_chunks(spare_blocks_, spare_blocks_.size() - keep);
}

void Heap::finish_cycle() {
    release_empty_blocks();
    for (SizeClass& c : classes_) c.to_sweep.clear();
    phase_ = Phase::Sleep;
    ++cycles_;
    debt_ = 0;
    debt_from_ = paced_bytes();
    debt_rate_ = 0;
}

std::size_t Heap::step(std::size_t work) {
    if (in_scope_) vindle::fatal("GC collection inside a mutation scope");
    check_thread();
    if (phase_ == Phase::Sleep) start_cycle();
    std::size_t done = 0;
    while (done < work && phase_ != Phase::Sleep) {
        if (phase_ == Phase::Mark)
            done += mark_step(work - done);
        else
            done += sweep_step(work - done);
    }
    return done;
}

void Heap::collect_debt() {
    if (in_scope_) vindle::fatal("GC collection inside a mutation scope");
    check_thread();
    if (phase_ == Phase::Sleep) {
        const std::size_t since_wake = paced_bytes() - wake_from_;
        if (since_wake < wake_threshold_) return;
        start_cycle();
        // What was allocated past the threshold is owed too, within one step's limit.
        debt_ = std::min(static_cast<double>(since_wake - wake_threshold_) * options_.work_factor,
                         static_cast<double>(options_.max_step_work));
    } else {
        settle_debt();
    }
    // The work goes in small slices with a look at the clock between them: a share of
    // work that the counts price too low (cache misses, a busy machine) then still ends
    // the pause in time, and what is left stays owed to the next call.
    const auto start = std::chrono::steady_clock::now();
    std::size_t paid = 0;
    while (debt_ > 0 && phase_ != Phase::Sleep) {
        // Past this call's share, only debt beyond the allowed lag is paid now.
        if (debt_ <= static_cast<double>(options_.max_debt_lag) &&
            (paid >= options_.max_collect_work ||
             (paid > 0 && std::chrono::steady_clock::now() - start >= MAX_COLLECT_TIME)))
            break;
        const std::size_t budget =
            std::min({static_cast<std::size_t>(debt_) + 1, options_.max_step_work, SLICE_WORK});
        const std::size_t done = phase_ == Phase::Mark ? mark_step(budget) : sweep_step(budget);
        debt_ -= static_cast<double>(done);
        paid += done;
    }
    if (debt_ < 0) debt_ = 0;
}

void Heap::report_external_bytes(std::size_t bytes) {
    check_thread();
    external_bytes_ += bytes;
    // As an allocation of that size: it brings the next cycle nearer while asleep and
    // adds to the work owed while a cycle runs.
    external_counted_ += bytes / 64;
}

void Heap::collect_all() {
    if (in_scope_) vindle::fatal("GC collection inside a mutation scope");
    check_thread();
    // Finish a cycle in progress: it may keep objects that died after it began.
    while (phase_ != Phase::Sleep) step(UNLIMITED);
    start_cycle();
    while (phase_ != Phase::Sleep) {
        if (phase_ == Phase::Mark)
            mark_step(UNLIMITED);
        else
            sweep_step(UNLIMITED);
    }
}

Metrics Heap::metrics() const {
    Metrics m;
    const auto [fresh_bytes, fresh_objects] = uncounted_fresh();
    m.total_allocated_bytes = allocated_bytes_ + fresh_bytes;
    m.live_bytes = m.total_allocated_bytes - freed_bytes_;
    m.live_objects = allocated_objects_ + fresh_objects - freed_objects_;
    m.heap_bytes = (blocks_.size() + spare_blocks_.size()) * BLOCK_SIZE;
    for (const Header* h : large_)
        if (h != nullptr) m.heap_bytes += sizeof(Header) + h->size;
    m.debt = static_cast<std::size_t>(std::max(debt_now(), 0.0));
    m.cycles = cycles_;
    m.external_bytes = external_bytes_;
    m.phase = phase_;
    return m;
}

}  // namespace vindle::gc
