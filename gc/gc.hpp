#pragma once
// The garbage-collected arena of one player.
//
// Every script object, display object and script string of a player lives in one
// `Arena`: a precise, non-moving, incremental mark-and-sweep collector.
//
//   * `Object`          base of every collected type (it must be the FIRST base class).
//                       A type implements `void trace(Tracer&) const`, visiting every
//                       strong (`visit`) and weak (`visit_weak`) GC pointer it holds.
//                       Its destructor (and `finalize()`, called just before) runs when
//                       the object is freed; neither may touch other GC objects.
//   * `Gc<T>`           strong pointer, plain and copyable, for use on the C++ stack
//                       inside a mutation scope. Nullable. Equality is identity.
//   * `GcWeak<T>`       weak pointer. `upgrade(mc)` gives the object or null;
//                       `is_dead(mc)` is true once the target was found unreachable,
//                       even while it still waits to be swept. A traced weak pointer
//                       never dangles: the collector keeps the freed object's memory
//                       (a tombstone) while weak pointers to it are still traced.
//   * `Member<T>`, `WeakMember<T>`
//                       fields of GC objects. Storing goes through `set(mc, v)` or the
//                       `(mc, v)` constructor, which run the write barrier that keeps
//                       incremental marking correct. Copies and moves of Members among
//                       the slots of ONE owner (vector growth, erase) need no barrier;
//                       after putting a pointer into an owner some other way (a Member
//                       copied from another object, a bulk container change) call
//                       `mc.write_barrier(owner)`, which re-traces the owner.
//   * `Mutation`        proof of being inside the mutation scope: allocation
//                       (`alloc<T>(args...)`, `alloc_trailing<T>(extra_bytes, args...)`
//                       with `trailing_storage`/`trailing_size`; `try_alloc`, which gives
//                       null instead of taking the slow path), barriers, weak upgrades
//                       and dynamic roots go through it. Collection never runs inside a
//                       scope, so no GC pointer is on the C++ stack while the collector
//                       runs; no `Gc` may be kept across scopes. Objects and trailing
//                       storage are 8-byte aligned.
//   * `DynamicRoot<T>`  a handle, valid across scopes and outside the arena, that keeps
//                       its target alive until the last copy is dropped
//                       (`mc.stash(gc)`, `mc.fetch(root)`). Fetching it in another
//                       arena is fatal ("mismatched root set").
//   * `EphemeronTable<K, V>`
//                       a GC object mapping weak keys (compared by identity) to values
//                       that are live only while their key is. A collection settles ephemerons until no
//                       value becomes newly reachable, then drops the entries whose key
//                       was found unreachable.
//   * `Arena<Root>`     owns the heap and the root object. `mutate` opens a mutation
//                       scope; between scopes `collect_debt()` runs the incremental
//                       work that allocation has paid for, `collect_all()` a full
//                       collection. `mc.report_external_bytes(n)` paces collections
//                       for memory held outside the heap (n/64 counts as allocated). Everything happens on
//                       the thread that made the arena; debug builds stop on use from any other thread.
//
// Inside: objects up to 2 KiB live in 64 KiB blocks of equal cells (8-byte header before
// each object), larger ones are allocated on their own. A cycle starts once the bytes
// marked by the last one have been allocated again (`ArenaOptions::sleep_factor`);
// marking is paid by allocation (`work_factor` units per byte) in steps of bounded
// work; new objects are traced too while marking. Sweeping is lazy: a size class that
// runs out of cells sweeps its own blocks first, the rest is paced to finish before the
// next cycle. One object's `trace` is never split, so huge containers make long steps.
//
// Example:
//
//     struct Node final : gc::Object {
//         gc::Member<Node> next;
//         gc::WeakMember<Node> cache;
//         int value;
//         explicit Node(int v) : value(v) {}
//         void trace(gc::Tracer& t) const override { t.visit(next); t.visit_weak(cache); }
//     };
//     struct Root final : gc::Object {
//         gc::Member<Node> head;
//         void trace(gc::Tracer& t) const override { t.visit(head); }
//     };
//
//     gc::Arena<Root> arena([](gc::Mutation& mc) { return mc.alloc<Root>(); });
//     gc::DynamicRoot<Node> kept = arena.mutate([](gc::Mutation& mc, Root& root) {
//         gc::Gc<Node> a = mc.alloc<Node>(1);
//         a->next.set(mc, mc.alloc<Node>(2));
//         root.head.set(mc, a);
//         return mc.stash(a->next.get());        // outlives the scope
//     });
//     arena.collect_debt();                      // once per frame
//     arena.mutate([&](gc::Mutation& mc, Root& root) {
//         root.head.set(mc, nullptr);
//         int v = mc.fetch(kept)->value;         // still alive: 2
//         (void)v;
//     });
//     arena.collect_all();                       // node 1 is freed, node 2 is kept

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/fatal.hpp"

// Free cells of the heap are poisoned for AddressSanitizer, all but their header and
// free-list link, so that use of a freed GC object is caught.
#if defined(__SANITIZE_ADDRESS__)
#define VINDLE_GC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VINDLE_GC_ASAN 1
#endif
#endif
#ifdef VINDLE_GC_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace vindle::gc {

class Object;
class Tracer;
class Mutation;
class Heap;
template <class T>
class Gc;
template <class T>
class GcWeak;

namespace detail {

// The collector's header, placed just before every object.
struct Header {
    uint32_t size;      // bytes of the object (including trailing storage)
    uint8_t mark;       // this cycle's strong or weak mark, or a stale value
    uint8_t flags;      // FLAG_*
    uint16_t reserved;  // the object's own (`header_spare`)
};
static_assert(sizeof(Header) == 8);

// A header as one word: the size, mark and flags fields combined with `|`, so
// that a header whose size and flags are constants is set up from the mark's
// word with one `or` and one store.
inline constexpr uint64_t header_size_word(uint32_t size) {
    return std::endian::native == std::endian::little ? uint64_t{size} : uint64_t{size} << 32;
}
inline constexpr uint64_t header_mark_word(uint8_t mark) {
    return std::endian::native == std::endian::little ? uint64_t{mark} << 32 : uint64_t{mark} << 24;
}
inline constexpr uint64_t header_flags_word(uint8_t flags) {
    return std::endian::native == std::endian::little ? uint64_t{flags} << 40 : uint64_t{flags} << 16;
}
inline void write_header_word(Header* h, uint64_t word) {
    std::memcpy(static_cast<void*>(h), &word, sizeof word);
}
static_assert(std::bit_cast<Header>(header_size_word(0x12345678) | header_mark_word(3) |
                                    header_flags_word(0x41))
                      .size == 0x12345678 &&
              std::bit_cast<Header>(header_mark_word(3)).mark == 3 &&
              std::bit_cast<Header>(header_flags_word(0x41)).flags == 0x41 &&
              std::bit_cast<Header>(header_size_word(7) | header_mark_word(3)).reserved == 0);

// A free cell: its header, then the link of its block's free list.
struct FreeCell {
    Header header;
    FreeCell* next;
};

inline constexpr uint8_t FLAG_DEAD = 1;         // destroyed; only the memory remains (tombstone)
inline constexpr uint8_t FLAG_GRAY = 2;         // on the gray stack
inline constexpr uint8_t FLAG_EPHEMERON = 4;    // an ephemeron table registered in this cycle
inline constexpr uint8_t FLAG_FREE = 8;         // a free cell of a block
inline constexpr uint8_t FLAG_LARGE = 16;       // allocated on its own, not in a block
inline constexpr uint8_t FLAG_FINALIZE = 32;    // the type overrides Object::finalize
inline constexpr uint8_t FLAG_NO_DESTROY = 64;  // the destructor frees nothing: freeing skips it

// Whether an object made with `flags` has anything to run when it is freed (a
// finalizer, a destructor).
constexpr bool ends_with_work(uint8_t flags) {
    return (flags & (FLAG_FINALIZE | FLAG_NO_DESTROY)) != FLAG_NO_DESTROY;
}

inline Header* header_of(const Object* o) {
    return reinterpret_cast<Header*>(reinterpret_cast<unsigned char*>(const_cast<Object*>(o)) -
                                     sizeof(Header));
}

// Objects (and their trailing storage) are 8-byte aligned.
inline constexpr std::size_t TRAILING_ALIGN = 8;

template <class T>
constexpr std::size_t trailing_offset() {
    return (sizeof(T) + TRAILING_ALIGN - 1) / TRAILING_ALIGN * TRAILING_ALIGN;
}

inline void poison(FreeCell* cell, std::size_t cell_size) {
#ifdef VINDLE_GC_ASAN
    __asan_poison_memory_region(cell + 1, cell_size - sizeof(FreeCell));
#else
    (void)cell;
    (void)cell_size;
#endif
}
inline void unpoison(FreeCell* cell, std::size_t cell_size) {
#ifdef VINDLE_GC_ASAN
    __asan_unpoison_memory_region(cell + 1, cell_size - sizeof(FreeCell));
#else
    (void)cell;
    (void)cell_size;
#endif
}

// Small objects live in cells of 64 KiB blocks, one cell size per block. Cell sizes
// (header included) go by 8 bytes up to 288 (an object literal's cell, its table's
// room included, is 280 bytes, which the next class of 32 bytes would pad), by 32
// bytes up to 512, then by 128 bytes up to MAX_SMALL; larger objects are allocated
// on their own.
inline constexpr std::size_t BLOCK_SIZE = 64 * 1024;
inline constexpr std::size_t BLOCK_HEADER = 64;
inline constexpr std::size_t MIN_CELL = sizeof(FreeCell);
inline constexpr std::size_t MAX_SMALL = 2048;
inline constexpr std::size_t FINE_MAX = 288;  // the last class of the 8-byte steps
inline constexpr std::size_t FINE_CLASSES = FINE_MAX / 8;
inline constexpr std::size_t MEDIUM_CLASSES = (512 - FINE_MAX) / 32;
inline constexpr std::size_t CLASS_COUNT = FINE_CLASSES + MEDIUM_CLASSES + (MAX_SMALL - 512) / 128;

constexpr std::size_t class_of(std::size_t total) {
    return total <= FINE_MAX ? (total + 7) / 8 - 1
           : total <= 512    ? FINE_CLASSES + (total - FINE_MAX + 31) / 32 - 1
                             : FINE_CLASSES + MEDIUM_CLASSES + (total - 512 + 127) / 128 - 1;
}
constexpr std::size_t class_size(std::size_t cls) {
    return cls < FINE_CLASSES                    ? (cls + 1) * 8
           : cls < FINE_CLASSES + MEDIUM_CLASSES ? FINE_MAX + (cls - FINE_CLASSES + 1) * 32
                                                 : 512 + (cls - FINE_CLASSES - MEDIUM_CLASSES + 1) * 128;
}

struct RootSlot {
    const Object* object;
    Heap* heap;  // null once the arena is gone
};

class EphemeronBase;

template <class T>
struct is_gc_pointer : std::false_type {};
template <class T>
struct is_gc_pointer<Gc<T>> : std::true_type {};
template <class T>
struct is_gc_pointer<GcWeak<T>> : std::true_type {};

// The stack of objects marked but not yet traced, in fixed segments so that growing it
// never copies (the stack can hold a good part of a large heap).
class GrayStack {
public:
    GrayStack() = default;
    GrayStack(const GrayStack&) = delete;
    GrayStack& operator=(const GrayStack&) = delete;
    ~GrayStack() {
        for (Segment* list : {top_, spare_}) {
            while (list != nullptr) {
                Segment* below = list->below;
                delete list;
                list = below;
            }
        }
    }
    bool empty() const { return top_ == nullptr || (top_->count == 0 && top_->below == nullptr); }
    void push(const Object* o) {
        if (top_ == nullptr || top_->count == SEGMENT) grow();
        top_->items[top_->count++] = o;
    }
    // Requires !empty().
    const Object* pop() {
        if (top_->count == 0) shrink();
        return top_->items[--top_->count];
    }
    // The item `k` places below the top, if it is in the top segment.
    const Object* peek(std::size_t k) const {
        return top_ != nullptr && top_->count > k ? top_->items[top_->count - 1 - k] : nullptr;
    }

private:
    static constexpr std::size_t SEGMENT = 4096 - 2;
    static constexpr std::size_t MAX_SPARE = 64;  // 2 MiB kept for the next cycles
    struct Segment {
        Segment* below;
        std::size_t count;
        const Object* items[SEGMENT];
    };
    void grow() {
        Segment* s = spare_;
        if (s != nullptr) {
            spare_ = s->below;
            --spare_count_;
        } else {
            s = new Segment;
        }
        s->below = top_;
        s->count = 0;
        top_ = s;
    }
    void shrink() {
        Segment* empty_top = top_;
        top_ = top_->below;
        if (spare_count_ < MAX_SPARE) {
            empty_top->below = spare_;
            spare_ = empty_top;
            ++spare_count_;
        } else {
            delete empty_top;
        }
    }
    Segment* top_ = nullptr;
    Segment* spare_ = nullptr;  // emptied segments kept for reuse
    std::size_t spare_count_ = 0;
};

}  // namespace detail

// A type whose destructor frees nothing for most of its objects declares
// `using gc_destructor_optional = Type;` (naming itself, so that a subclass with a
// destructor of its own does not inherit it). Its objects are made with their
// destructor marked as not needed, and freeing them (in a sweep, or when the arena
// goes) skips it; `finalize` still runs. An object that comes to hold what its
// destructor frees calls `needs_destructor(this)` first.
template <class T>
constexpr bool destructor_optional() {
    if constexpr (requires { typename T::gc_destructor_optional; })
        return std::is_same_v<typename T::gc_destructor_optional, T>;
    else
        return false;
}
inline void needs_destructor(const Object* o);

// Base of every garbage-collected type. Must be the first base class of a type.
class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    // Visits every GC pointer held by the object. Must not allocate or mutate.
    virtual void trace(Tracer& t) const = 0;

    // Called when the object is freed, just before its destructor. Must not touch
    // other GC objects (they may already be gone).
    virtual void finalize() {}
};

// Strong pointer for the stack of a mutation scope.
template <class T>
class Gc {
public:
    Gc() = default;
    Gc(std::nullptr_t) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Gc(Gc<U> other) : ptr_(other.get()) {}

    // From a raw pointer to a live GC object (typically `this` inside a method, const
    // or not).
    static Gc from_raw(const T* p) { return Gc(const_cast<T*>(p)); }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    GcWeak<T> downgrade() const { return GcWeak<T>::from_raw(ptr_); }

    template <class U>
    friend bool operator==(Gc a, Gc<U> b) {
        return static_cast<const void*>(a.get()) == static_cast<const void*>(b.get());
    }
    friend bool operator==(Gc a, std::nullptr_t) { return a.ptr_ == nullptr; }

private:
    explicit Gc(T* p) : ptr_(p) {}
    T* ptr_ = nullptr;
};

// Downcast of a GC pointer the caller knows to be of type U.
template <class U, class T>
Gc<U> static_gc_cast(Gc<T> p) {
    return Gc<U>::from_raw(static_cast<U*>(p.get()));
}

// Weak pointer. Read only inside a mutation scope, and only when it is traced (or
// the target is otherwise known to be alive).
template <class T>
class GcWeak {
public:
    GcWeak() = default;
    GcWeak(std::nullptr_t) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    GcWeak(GcWeak<U> other) : ptr_(other.as_ptr()) {}
    static GcWeak from_raw(T* p) {
        GcWeak w;
        w.ptr_ = p;
        return w;
    }

    // The target, or null when it is dead or the pointer is empty.
    inline Gc<T> upgrade(Mutation& mc) const;
    // True when the pointer is empty or its target was found unreachable.
    inline bool is_dead(const Mutation& mc) const;

    // Identity, for hashing and comparison; never dereference it.
    T* as_ptr() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    template <class U>
    friend bool operator==(GcWeak a, GcWeak<U> b) {
        return static_cast<const void*>(a.as_ptr()) == static_cast<const void*>(b.as_ptr());
    }

private:
    T* ptr_ = nullptr;
};

// Strong GC pointer field of a GC object.
template <class T>
class Member {
public:
    Member() = default;
    Member(std::nullptr_t) {}
    inline Member(Mutation& mc, Gc<T> v);
    Member(const Member&) = default;
    Member& operator=(const Member&) = default;

    inline void set(Mutation& mc, Gc<T> v);
    void clear() { ptr_ = nullptr; }  // storing null never needs a barrier
    // A store into an object that `try_alloc` has just made, before anything else
    // ran: no marking is under way then, so no barrier is needed.
    void set_in_fresh(Gc<T> v) { ptr_ = v.get(); }

    Gc<T> get() const { return Gc<T>::from_raw(ptr_); }
    operator Gc<T>() const { return get(); }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    friend bool operator==(const Member& a, const Member& b) { return a.ptr_ == b.ptr_; }

private:
    T* ptr_ = nullptr;
};

// Weak GC pointer field of a GC object.
template <class T>
class WeakMember {
public:
    WeakMember() = default;
    WeakMember(std::nullptr_t) {}
    inline WeakMember(Mutation& mc, GcWeak<T> v);
    WeakMember(const WeakMember&) = default;
    WeakMember& operator=(const WeakMember&) = default;

    inline void set(Mutation& mc, GcWeak<T> v);
    void clear() { ptr_ = nullptr; }

    GcWeak<T> get() const { return GcWeak<T>::from_raw(ptr_); }
    Gc<T> upgrade(Mutation& mc) const { return get().upgrade(mc); }
    bool is_dead(const Mutation& mc) const { return get().is_dead(mc); }
    T* as_ptr() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    T* ptr_ = nullptr;
};

// Handed to `Object::trace`.
class Tracer {
public:
    template <class T>
    void visit(const Gc<T>& p) {
        visit_object(p.get());
    }
    template <class T>
    void visit(const Member<T>& p) {
        visit_object(p.get().get());
    }
    template <class T>
    void visit_weak(const GcWeak<T>& p) {
        visit_weak_object(p.as_ptr());
    }
    template <class T>
    void visit_weak(const WeakMember<T>& p) {
        visit_weak_object(p.as_ptr());
    }
    // Every element of a range of Gc/Member values.
    template <class Range>
    void visit_all(const Range& r) {
        for (const auto& x : r) visit(x);
    }

    void visit_object(const Object* o) {
        if (o == nullptr) return;
        if (verify_) {
            visit_slow(o);
            return;
        }
        ++visits_;
        // Marks are checked a few visits late, with the header prefetched meanwhile, so
        // that the cache misses of a scattered graph overlap.
        __builtin_prefetch(detail::header_of(o), 1);
        const Object* prev = pending_[pending_pos_];
        pending_[pending_pos_] = o;
        pending_pos_ = (pending_pos_ + 1) % PENDING;
        if (prev != nullptr && detail::header_of(prev)->mark != strong_) visit_slow(prev);
    }
    void visit_weak_object(const Object* o) {
        if (o == nullptr) return;
        const uint8_t m = detail::header_of(o)->mark;
        if (!verify_ && (m == strong_ || m == strong_ + 1)) return;
        visit_weak_slow(o);
    }

    // Whether an object was reached strongly so far in this collection (ephemeron keys).
    bool is_marked(const Object* o) const { return o != nullptr && detail::header_of(o)->mark == strong_; }
    // Called by ephemeron tables at the end of their trace.
    void register_ephemerons(const detail::EphemeronBase& table);

private:
    friend class Heap;
    Tracer(Heap& heap, uint8_t strong, bool verify) : heap_(heap), strong_(strong), verify_(verify) {}
    Tracer(const Tracer&) = delete;
    void visit_slow(const Object* o);
    void visit_weak_slow(const Object* o);
    void drain();  // marks the pending visits

    static constexpr std::size_t PENDING = 8;
    Heap& heap_;
    std::size_t visits_ = 0;  // strong visits, counted as marking work
    uint8_t strong_;
    bool verify_;
    std::size_t pending_pos_ = 0;
    const Object* pending_[PENDING] = {};
};

// Tuning and checks of one arena.
struct ArenaOptions {
    // Extra checks: the tri-colour invariant is verified at the end of every marking
    // (a missing barrier stops the process), freed memory is poisoned, and every
    // allocation checks the scope and thread. On by default in debug builds.
#ifdef NDEBUG
    bool debug_checks = false;
#else
    bool debug_checks = true;
#endif
    // A cycle starts once this share of the bytes marked by the last cycle (but at
    // least `min_sleep_bytes`) has been allocated since its marking ended.
    double sleep_factor = 1.0;
    std::size_t min_sleep_bytes = 1 << 20;
    // Units of collection work (bytes marked plus 8 per pointer visited; 16 per object
    // swept) paid per byte allocated while marking.
    double work_factor = 4.0;
    // The work of one incremental step (well under a millisecond). `collect_debt()` pays
    // its debt in such steps; a cycle that starts late owes at most one step for the
    // allocation past its threshold.
    std::size_t max_step_work = 256 * 1024;
    // The most work one `collect_debt()` does while the debt it leaves behind stays
    // within `max_debt_lag`: a frame that allocated heavily spreads what it owes over
    // the next frames instead of pausing for all of it at once, and the lag keeps
    // collection from falling far behind allocation.
    std::size_t max_collect_work = 512 * 1024;
    std::size_t max_debt_lag = 32 * 256 * 1024;
};

enum class Phase : uint8_t { Sleep, Mark, Sweep };

struct Metrics {
    std::size_t total_allocated_bytes = 0;  // ever allocated, headers included
    std::size_t live_bytes = 0;             // held now, headers and tombstones included
    std::size_t live_objects = 0;           // held now, tombstones included
    std::size_t heap_bytes = 0;             // memory taken from the system (blocks, large objects)
    std::size_t debt = 0;                   // unpaid work units
    std::size_t cycles = 0;                 // completed collection cycles
    std::size_t external_bytes = 0;         // reported with report_external_bytes, ever
    Phase phase = Phase::Sleep;
};

// The non-template core of an arena.
class Heap {
public:
    explicit Heap(ArenaOptions options);
    ~Heap();
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    // Memory for an object of `size` bytes, with its header set up (`flags`: the
    // FLAG_* bits it starts with). The common case (a free or fresh cell in the
    // block its size class takes cells from) is in line at every allocation, so
    // that a constant size picks its class at compile time.
    [[gnu::always_inline]] void* allocate(std::size_t size, uint8_t flags = 0) {
#ifndef NDEBUG
        check_mutation();
#endif
        if (size <= detail::MAX_SMALL - sizeof(detail::Header)) [[likely]] {
            const std::size_t cls = detail::class_of(sizeof(detail::Header) + size);
            const std::size_t cell_size = detail::class_size(cls);
            if (detail::Header* h = take_cell(current_[cls], cell_size, flags))
                return init_cell(h, size, flags);
        }
        return allocate_slow(size, flags);
    }
    // The same, or null where `allocate` would call out; null too while marking
    // (an object made then must be traced, which `adopt` does): the blocks it
    // takes cells from are then all the block without room.
    [[gnu::always_inline]] void* try_allocate(std::size_t size, uint8_t flags = 0) {
#ifndef NDEBUG
        check_mutation();
#endif
        static_assert(sizeof(detail::Header) <= detail::MAX_SMALL);
        if (size > detail::MAX_SMALL - sizeof(detail::Header)) return nullptr;
        const std::size_t cls = detail::class_of(sizeof(detail::Header) + size);
        const std::size_t cell_size = detail::class_size(cls);
        detail::Header* h = take_cell(try_current_[cls], cell_size, flags);
        return h ? init_cell(h, size, flags) : nullptr;
    }
    // Called once the object at memory from `allocate` is constructed.
    void adopt(const Object* o) {
        // During marking new objects are traced too, since their constructors may have
        // stored pointers without barriers.
        if (phase_ == Phase::Mark) {
            detail::header_of(o)->flags |= detail::FLAG_GRAY;
            gray_.push(o);
        }
    }

    void set_root(const Object* root) { root_ = root; }

    void enter_scope();
    void exit_scope() { in_scope_ = false; }
    bool in_scope() const { return in_scope_; }
    void check_thread() const;
    void check_mutation() const;

    // Barriers (see Mutation).
    void barrier(const Object* value) {
        if (phase_ == Phase::Mark && value != nullptr && detail::header_of(value)->mark != strong_)
            mark_gray(value);
    }
    void weak_barrier(const Object* value) {
        if (phase_ == Phase::Mark && value != nullptr) {
            const uint8_t m = detail::header_of(value)->mark;
            if (m != strong_ && m != strong_ + 1) detail::header_of(value)->mark = strong_ + 1;
        }
    }
    // (Outside marking, the common case, this is one test in line.)
    void write_barrier(const Object* owner) {
        if (phase_ == Phase::Mark) [[unlikely]]
            write_barrier_marking(owner);
    }

    bool is_dead(const Object* o) const {
        const detail::Header* h = detail::header_of(o);
        if (h->flags & detail::FLAG_DEAD) return true;
        return phase_ == Phase::Sweep && h->mark != strong_;
    }
    // A weak pointer becomes strong: while marking, the target must be traced.
    void on_upgrade(const Object* o) { barrier(o); }

    std::shared_ptr<detail::RootSlot> stash(const Object* o);
    const Object* fetch(const detail::RootSlot& slot) const;

    void collect_debt();
    void collect_all();
    // Memory held outside the heap on behalf of GC objects: a sixty-fourth of it is
    // counted as if allocated, so that collections come sooner. Pacing only.
    void report_external_bytes(std::size_t bytes);
    // Runs at most about `work` units of collection work (starting a cycle when the
    // heap is asleep); returns the work done. For tests and tuning.
    std::size_t step(std::size_t work);
    Metrics metrics() const;
    Phase phase() const { return phase_; }
    bool debug_checks() const { return options_.debug_checks; }

    // `o` (made with its destructor marked as not needed) now needs it (see
    // `needs_destructor`). Every block lies at a multiple of its size, so the
    // block of a small object is found from its address.
    static void note_needs_destructor(const Object* o) {
        detail::Header* h = detail::header_of(o);
        h->flags &= static_cast<uint8_t>(~detail::FLAG_NO_DESTROY);
        if (!(h->flags & detail::FLAG_LARGE))
            reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(h) & ~(detail::BLOCK_SIZE - 1))
                ->ends_with_work = true;
    }

private:
    struct Block;
    // `write_barrier` while the collector marks.
    [[gnu::noinline]] void write_barrier_marking(const Object* owner);
    // A cell of block `b` (the next never used first, else a freed one), with
    // the allocation counted; null when the block has none left. A cell taken
    // fresh changes nothing but the block's fresh pointer: the cells a block
    // handed out fresh are counted when it stops being the one a class takes
    // cells from, or when the counts are read (`count_fresh`). A block counts
    // the cells on its free list, not those in use. (Fresh cells first: a
    // heap that grows within a frame takes all its cells so, and a block
    // with free cells has mostly none fresh left, since it was full when
    // it was swept.)
    [[gnu::always_inline]] detail::Header* take_cell(Block* b, std::size_t cell_size, uint8_t flags) {
        detail::Header* h;
        if (unsigned char* fresh = b->fresh; fresh < b->fresh_end) {
            // (A block's cells are never at null: the caller's test of the
            // result folds away.)
            if (fresh == nullptr) __builtin_unreachable();
            b->fresh = fresh + cell_size;
            h = reinterpret_cast<detail::Header*>(fresh);
        } else if (detail::FreeCell* cell = b->free) {
            detail::unpoison(cell, cell_size);
            b->free = cell->next;
            __builtin_prefetch(b->free, 1);
            --b->free_count;
            allocated_bytes_ += cell_size;
            ++allocated_objects_;
            h = &cell->header;
        } else {
            return nullptr;
        }
        // (Known at compile time at a call with constant flags: most types
        // store nothing here.)
        if (detail::ends_with_work(flags)) b->ends_with_work = true;
        return h;
    }
    friend class Tracer;
    void mark_gray(const Object* o);
    void start_cycle();
    std::size_t mark_step(std::size_t budget);
    bool settle_ephemerons();
    void finish_marking();
    std::size_t sweep_step(std::size_t budget);
    void finish_cycle();
    void verify_marking();
    void destroy(detail::Header* h);
    void trace_roots();

    // Small objects live in cells of fixed-size blocks, one size class per block;
    // large ones are allocated on their own.
    struct Block {
        detail::FreeCell* free;        // free cells
        unsigned char* fresh;          // the cells below have been handed out once
        unsigned char* fresh_end;      // the end of the block's last whole cell
        unsigned char* fresh_counted;  // the cells handed out fresh below are in the heap's counts
        uint32_t cell_size;
        uint32_t free_count;  // cells on `free`; the others below `fresh` are in use (tombstones included)
        uint32_t size_class;
        bool available;  // listed in its class's `available`
        bool unswept;    // holds objects of the last marking that are not swept yet
        // May hold an object with a finalizer or destructor to run (set when
        // one is made or asks for its destructor, cleared when the block is
        // made anew): the arena's teardown passes the other blocks unread.
        bool ends_with_work;
    };
    static unsigned char* cells_of(const Block* b) {
        return reinterpret_cast<unsigned char*>(const_cast<Block*>(b)) + detail::BLOCK_HEADER;
    }
    // Cells handed out once (in use or freed since).
    static uint32_t cells_handed_out(const Block* b) {
        return static_cast<uint32_t>((b->fresh - cells_of(b)) / b->cell_size);
    }
    static bool holds_none(const Block* b) {
        return static_cast<std::size_t>(b->fresh - cells_of(b)) == std::size_t{b->free_count} * b->cell_size;
    }
    struct SizeClass {
        std::vector<Block*> available;  // blocks that may have room
        std::vector<Block*> to_sweep;   // blocks to sweep before making new ones
    };
    [[gnu::noinline]] void* allocate_slow(std::size_t size, uint8_t flags);
    // The header of a new object (its allocation is counted where its cell was taken).
    void* init_cell(detail::Header* h, std::size_t size, uint8_t flags) {
        detail::write_header_word(h, mark_word_ | detail::header_size_word(static_cast<uint32_t>(size)) |
                                         detail::header_flags_word(flags));
        return h + 1;
    }
    // Adds the cells `b` handed out fresh since it was last counted to the counts.
    void count_fresh(Block* b) {
        const auto bytes = static_cast<std::size_t>(b->fresh - b->fresh_counted);
        if (bytes == 0) return;  // (also for `no_room_`, which is never written)
        allocated_bytes_ += bytes;
        allocated_objects_ += bytes / b->cell_size;
        b->fresh_counted = b->fresh;
    }
    // What the current blocks handed out fresh and is not counted yet: bytes, objects.
    std::pair<std::size_t, std::size_t> uncounted_fresh() const;
    // Bytes allocated, ever (headers included; small objects by their cells).
    std::size_t allocated_bytes() const { return allocated_bytes_ + uncounted_fresh().first; }
    // Bytes allocated plus the share of external memory counted, ever: allocation
    // and reported memory both pace collections by it.
    std::size_t paced_bytes() const { return allocated_bytes() + external_counted_; }
    // The work owed now: `debt_` plus what the bytes paced since `debt_from_` owe
    // at this phase's rate (none while asleep).
    double debt_now() const { return debt_ + static_cast<double>(paced_bytes() - debt_from_) * debt_rate_; }
    void settle_debt() {
        debt_ = debt_now();
        debt_from_ = paced_bytes();
    }
    // The block a class takes cells from in line: the last of its available ones,
    // or a block without room, which sends allocation to the slow path
    // (`try_current_` is the same, but the block without room while marking,
    // when `try_allocate` gives null). The block that stops being current has
    // what it handed out fresh counted.
    void refresh_current(std::size_t cls) {
        const std::vector<Block*>& a = classes_[cls].available;
        Block* const b = fast_alloc_ && !a.empty() ? a.back() : &no_room_;
        if (current_[cls] != b) count_fresh(current_[cls]);
        current_[cls] = b;
        try_current_[cls] = phase_ == Phase::Mark ? &no_room_ : b;
    }
    void refresh_all_current();
    static Block no_room_;
    void* allocate_small(std::size_t cls, std::size_t cell_size, uint8_t flags);
    bool sweep_for(std::size_t cls);
    void* allocate_large(std::size_t size);
    void new_block(std::size_t cls, std::size_t cell_size);
    void free_cell(Block* b, detail::Header* h);
    std::size_t sweep_block(Block* b);
    void release_empty_blocks();
    template <class F>
    void for_each_object(F&& f);

    std::array<Block*, detail::CLASS_COUNT> current_;
    std::array<Block*, detail::CLASS_COUNT> try_current_;
    ArenaOptions options_;
    bool fast_alloc_;  // no per-allocation checks or sanitizer bookkeeping
    std::thread::id owner_;
    bool in_scope_ = false;
    Phase phase_ = Phase::Sleep;
    uint8_t strong_ = 1;  // this cycle's strong mark; strong_ + 1 is its weak mark
    uint64_t mark_word_ = detail::header_mark_word(1);  // a header's word with only `strong_` set

    const Object* root_ = nullptr;
    std::vector<SizeClass> classes_;
    std::vector<Block*> blocks_;
    std::vector<Block*> spare_blocks_;
    std::size_t sweep_block_ = 0;      // next block to sweep
    std::size_t sweep_block_end_ = 0;  // blocks that existed when sweeping began
    std::vector<detail::Header*> large_;
    std::size_t sweep_large_ = 0;      // next large object to sweep
    std::size_t sweep_large_end_ = 0;  // large objects that existed when sweeping began
    std::size_t large_kept_ = 0;       // survivors of the sweep so far, moved to the front
    detail::GrayStack gray_;
    std::vector<const detail::EphemeronBase*> ephemerons_;
    std::vector<std::shared_ptr<detail::RootSlot>> roots_;

    std::size_t allocated_bytes_ = 0;  // ever, headers included, but for `uncounted_fresh`
    std::size_t allocated_objects_ = 0;
    std::size_t freed_bytes_ = 0;
    std::size_t freed_objects_ = 0;
    std::size_t external_counted_ = 0;  // the share of reported external bytes counted, ever
    std::size_t wake_from_ = 0;         // `paced_bytes()` when the last marking ended
    std::size_t wake_threshold_ = 0;
    double debt_ = 0;
    std::size_t debt_from_ = 0;     // `paced_bytes()` when `debt_` was last settled
    double debt_rate_ = 0;          // work units owed per byte allocated in this phase (none asleep)
    std::size_t marked_bytes_ = 0;  // traced in this cycle
    std::size_t cycles_ = 0;
    std::size_t external_bytes_ = 0;
};

// A handle that keeps a GC object alive across mutation scopes.
template <class T>
class DynamicRoot {
public:
    DynamicRoot() = default;
    explicit operator bool() const { return slot_ != nullptr; }
    void reset() { slot_.reset(); }
    inline Gc<T> fetch(const Mutation& mc) const;
    friend bool operator==(const DynamicRoot& a, const DynamicRoot& b) {
        if (!a.slot_ || !b.slot_) return a.slot_ == b.slot_;
        return a.slot_->object == b.slot_->object;
    }

private:
    friend class Mutation;
    explicit DynamicRoot(std::shared_ptr<detail::RootSlot> s) : slot_(std::move(s)) {}
    std::shared_ptr<detail::RootSlot> slot_;
};

// Proof of being inside the mutation scope of an arena.
class Mutation {
public:
    Mutation(const Mutation&) = delete;
    Mutation& operator=(const Mutation&) = delete;

    template <class T, class... Args>
    Gc<T> alloc(Args&&... args) {
        return alloc_trailing<T>(0, std::forward<Args>(args)...);
    }
    // Allocates T followed by `extra_bytes` of storage (see `trailing_storage`).
    template <class T, class... Args>
    Gc<T> alloc_trailing(std::size_t extra_bytes, Args&&... args) {
        static_assert(std::is_base_of_v<Object, T>, "GC types derive from gc::Object");
        static_assert(alignof(T) <= detail::TRAILING_ALIGN, "over-aligned GC type");
        const std::size_t size = extra_bytes == 0 ? sizeof(T) : detail::trailing_offset<T>() + extra_bytes;
        if (size < extra_bytes) vindle::fatal("GC allocation size overflows");
        void* mem = heap_.allocate(size, flags_of<T>());
        T* t = ::new (mem) T(std::forward<Args>(args)...);
        const Object* o = static_cast<const Object*>(t);
        if (static_cast<const void*>(o) != mem) vindle::fatal("gc::Object must be the first base");
        heap_.adopt(o);
        return Gc<T>::from_raw(t);
    }
    // As `alloc`, or null (nothing allocated) unless a cell is ready in line and no
    // marking is under way: neither path makes a call, so a caller's common path
    // needs no saved registers for it; on null the caller takes `alloc`. Stores into
    // the new object before anything else runs need no barrier (`set_in_fresh`).
    template <class T, class... Args>
    [[gnu::always_inline]] Gc<T> try_alloc(Args&&... args) {
        return try_alloc_trailing<T>(0, std::forward<Args>(args)...);
    }
    // The same for T followed by `extra_bytes` of storage (`alloc_trailing`);
    // a constant `extra_bytes` picks the size class at compile time.
    template <class T, class... Args>
    [[gnu::always_inline]] Gc<T> try_alloc_trailing(std::size_t extra_bytes, Args&&... args) {
        static_assert(std::is_base_of_v<Object, T>, "GC types derive from gc::Object");
        static_assert(alignof(T) <= detail::TRAILING_ALIGN, "over-aligned GC type");
        const std::size_t size = extra_bytes == 0 ? sizeof(T) : detail::trailing_offset<T>() + extra_bytes;
        if (size < extra_bytes) return nullptr;
        void* mem = heap_.try_allocate(size, flags_of<T>());
        if (mem == nullptr) return nullptr;
        T* t = ::new (mem) T(std::forward<Args>(args)...);
        if (static_cast<const void*>(static_cast<const Object*>(t)) != mem)
            vindle::fatal("gc::Object must be the first base");
        return Gc<T>::from_raw(t);
    }

    // Forward barrier: `value` is being stored into a traced slot.
    void barrier(const Object* value) {
        debug_check();
        heap_.barrier(value);
    }
    // The same for a weak pointer.
    void weak_barrier(const Object* value) {
        debug_check();
        heap_.weak_barrier(value);
    }
    // Backward barrier: `owner` changed in ways the Members' own barriers do not cover;
    // it is traced again if the collector has already traced it.
    void write_barrier(const Object* owner) {
        debug_check();
        heap_.write_barrier(owner);
    }
    template <class T>
    void write_barrier(Gc<T> owner) {
        write_barrier(owner.get());
    }

    // Memory that a GC object newly holds outside the heap (pixels, byte buffers): a
    // sixty-fourth of it counts towards the pacing of collections. Never fails.
    void report_external_bytes(std::size_t bytes) { heap_.report_external_bytes(bytes); }

    template <class T>
    DynamicRoot<T> stash(Gc<T> p) {
        return DynamicRoot<T>(heap_.stash(p.get()));
    }
    template <class T>
    Gc<T> fetch(const DynamicRoot<T>& r) const {
        if (!r.slot_) return nullptr;
        return Gc<T>::from_raw(static_cast<T*>(const_cast<Object*>(heap_.fetch(*r.slot_))));
    }

    Heap& heap() const { return heap_; }

private:
    template <class Root>
    friend class Arena;
    friend class Heap;
    explicit Mutation(Heap& heap) : heap_(heap) {}
    template <class T>
    static constexpr uint8_t flags_of() {
        return (std::is_same_v<decltype(&T::finalize), void (Object::*)()> ? 0 : detail::FLAG_FINALIZE) |
               (destructor_optional<T>() ? detail::FLAG_NO_DESTROY : 0);
    }
    // Debug builds stop on changes from another thread or outside the scope.
    void debug_check() const {
#ifndef NDEBUG
        heap_.check_mutation();
#endif
    }
    Heap& heap_;
};

// Start of the trailing storage of an object made with `alloc_trailing`, and its size.
template <class T>
std::byte* trailing_storage(const T* obj) {
    return reinterpret_cast<std::byte*>(const_cast<T*>(obj)) + detail::trailing_offset<T>();
}
template <class T>
std::size_t trailing_size(const T* obj) {
    const std::size_t size = detail::header_of(static_cast<const Object*>(obj))->size;
    return size <= sizeof(T) ? 0 : size - detail::trailing_offset<T>();
}
// The bytes an object was made with (its type's size, plus trailing storage).
inline std::size_t object_size(const Object* obj) { return detail::header_of(obj)->size; }
// Sixteen bits in an object's header that its type may use as its own: zero
// when it is made, and never read or written by the collector.
inline uint16_t& header_spare(const Object* obj) { return detail::header_of(obj)->reserved; }

// The arena of one player, with its root object.
template <class Root>
class Arena {
public:
    // `make_root(Mutation&)` returns the `Gc<Root>` of the new root object.
    template <class MakeRoot>
    explicit Arena(MakeRoot&& make_root, ArenaOptions options = {}) : heap_(options) {
        heap_.enter_scope();
        Mutation mc(heap_);
        root_ = make_root(mc).get();
        heap_.set_root(root_);
        heap_.exit_scope();
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Runs `f(Mutation&, Root&)` inside the mutation scope and returns its result,
    // which must not be a GC pointer (stash it in a DynamicRoot instead).
    template <class F>
    decltype(auto) mutate(F&& f) {
        using Result = std::remove_cvref_t<std::invoke_result_t<F, Mutation&, Root&>>;
        static_assert(!detail::is_gc_pointer<Result>::value,
                      "a GC pointer cannot leave the mutation scope; use mc.stash()");
        heap_.enter_scope();
        struct Exit {
            Heap& h;
            ~Exit() { h.exit_scope(); }
        } exit{heap_};
        Mutation mc(heap_);
        return std::forward<F>(f)(mc, *root_);
    }

    // The incremental work that allocation has paid for (call between scopes, e.g.
    // once per frame).
    void collect_debt() { heap_.collect_debt(); }
    // A full collection: everything unreachable now is freed.
    void collect_all() { heap_.collect_all(); }
    Metrics metrics() const { return heap_.metrics(); }
    Heap& heap() { return heap_; }

private:
    Heap heap_;
    Root* root_ = nullptr;
};

// ---------------------------------------------------------------------------
// Ephemeron tables

namespace detail {

class EphemeronBase : public Object {
public:
    // Traces the values of entries whose keys are marked.
    virtual void settle(Tracer& t) const = 0;
    // Drops the entries whose keys were not marked.
    virtual void prune(const Tracer& t) const = 0;
};

}  // namespace detail

template <class K, class V>
class EphemeronTable final : public detail::EphemeronBase {
public:
    Gc<V> get(Gc<K> key) const {
        auto it = map_.find(key.get());
        return it == map_.end() ? Gc<V>() : Gc<V>::from_raw(it->second);
    }
    bool contains(Gc<K> key) const { return map_.contains(key.get()); }
    void set(Mutation& mc, Gc<K> key, Gc<V> value) {
        if (!key) vindle::fatal("ephemeron key is null");
        map_[key.get()] = value.get();
        mc.write_barrier(this);
    }
    bool remove(Gc<K> key) { return map_.erase(key.get()) != 0; }
    std::size_t size() const { return map_.size(); }
    // f(Gc<K>, Gc<V>) for every entry, in no particular order.
    template <class F>
    void for_each(F&& f) const {
        for (const auto& [k, v] : map_) f(Gc<K>::from_raw(k), Gc<V>::from_raw(v));
    }

    void trace(Tracer& t) const override {
        settle(t);
        t.register_ephemerons(*this);
    }

private:
    void settle(Tracer& t) const override {
        for (const auto& [k, v] : map_)
            if (t.is_marked(k)) t.visit_object(v);
    }
    void prune(const Tracer& t) const override {
        std::erase_if(map_, [&](const auto& kv) { return !t.is_marked(kv.first); });
    }

    // Pruning changes the table from the collector, which sees it as const.
    mutable std::unordered_map<K*, V*> map_;
};

// ---------------------------------------------------------------------------
// Inline definitions

inline void needs_destructor(const Object* o) { Heap::note_needs_destructor(o); }

template <class T>
Gc<T> GcWeak<T>::upgrade(Mutation& mc) const {
    if (ptr_ == nullptr || mc.heap().is_dead(ptr_)) return nullptr;
    mc.heap().on_upgrade(ptr_);
    return Gc<T>::from_raw(ptr_);
}

template <class T>
bool GcWeak<T>::is_dead(const Mutation& mc) const {
    return ptr_ == nullptr || mc.heap().is_dead(ptr_);
}

template <class T>
Member<T>::Member(Mutation& mc, Gc<T> v) : ptr_(v.get()) {
    mc.barrier(ptr_);
}

template <class T>
void Member<T>::set(Mutation& mc, Gc<T> v) {
    mc.barrier(v.get());
    ptr_ = v.get();
}

template <class T>
WeakMember<T>::WeakMember(Mutation& mc, GcWeak<T> v) : ptr_(v.as_ptr()) {
    mc.weak_barrier(ptr_);
}

template <class T>
void WeakMember<T>::set(Mutation& mc, GcWeak<T> v) {
    mc.weak_barrier(v.as_ptr());
    ptr_ = v.as_ptr();
}

template <class T>
Gc<T> DynamicRoot<T>::fetch(const Mutation& mc) const {
    return mc.fetch(*this);
}

}  // namespace vindle::gc

template <class T>
struct std::hash<vindle::gc::Gc<T>> {
    std::size_t operator()(const vindle::gc::Gc<T>& p) const noexcept {
        return std::hash<const void*>()(p.get());
    }
};
template <class T>
struct std::hash<vindle::gc::GcWeak<T>> {
    std::size_t operator()(const vindle::gc::GcWeak<T>& p) const noexcept {
        return std::hash<const void*>()(p.as_ptr());
    }
};
