#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "gc/gc.hpp"

namespace vindle::gc {

using detail::Header;

namespace {

// Work units charged for sweeping one object (marking charges the object's bytes).
constexpr std::size_t SWEEP_COST = 32;
constexpr std::size_t UNLIMITED = std::numeric_limits<std::size_t>::max();

}  // namespace

// ---------------------------------------------------------------------------
// Tracer

void Tracer::visit_slow(const Object* o) {
    Header* h = detail::header_of(o);
    if (h->flags & detail::FLAG_DEAD)
        vindle::fatal("GC: a strong pointer to a freed object was traced");
    if (verify_) {
        if (h->mark != strong_) vindle::fatal("GC: a marked object points to an unmarked one");
        return;
    }
    heap_.mark_gray(o);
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

Heap::Heap(ArenaOptions options) : options_(options), owner_(std::this_thread::get_id()) {
    wake_threshold_ = options_.min_sleep_bytes;
}

Heap::~Heap() {
    for (auto& slot : roots_) slot->heap = nullptr;
    for (Header* list : {objects_, sweep_list_}) {
        while (list != nullptr) {
            Header* next = list->next;
            if (!(list->flags & detail::FLAG_DEAD)) destroy(list);
            release(list);
            list = next;
        }
    }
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

void* Heap::allocate(std::size_t size) {
#ifndef NDEBUG
    check_mutation();
#else
    if (options_.debug_checks) check_mutation();
#endif
    if (size > std::numeric_limits<uint32_t>::max() - sizeof(Header))
        vindle::fatal("GC allocation too large");
    const std::size_t total = sizeof(Header) + size;
    auto* h = static_cast<Header*>(std::malloc(total));
    if (h == nullptr) vindle::fatal("out of memory in the GC arena");
    h->next = nullptr;
    h->size = static_cast<uint32_t>(size);
    h->mark = strong_;
    h->flags = 0;
    h->reserved = 0;
    return h + 1;
}

void Heap::adopt(const Object* o) {
    Header* h = detail::header_of(o);
    h->next = objects_;
    objects_ = h;
    const std::size_t total = sizeof(Header) + h->size;
    total_allocated_ += total;
    live_bytes_ += total;
    ++live_objects_;
    allocated_since_wake_check_ += total;
    if (phase_ != Phase::Sleep) debt_ += static_cast<double>(total) * options_.work_factor;
    // New objects are reachable now; during marking they are traced too, since their
    // constructors may have stored pointers without barriers.
    h->mark = strong_;
    if (phase_ == Phase::Mark) {
        h->flags |= detail::FLAG_GRAY;
        gray_.push_back(o);
    }
}

void Heap::mark_gray(const Object* o) {
    Header* h = detail::header_of(o);
    h->mark = strong_;
    h->flags |= detail::FLAG_GRAY;
    gray_.push_back(o);
}

void Heap::write_barrier(const Object* owner) {
    if (phase_ != Phase::Mark || owner == nullptr) return;
    Header* h = detail::header_of(owner);
    if (h->mark == strong_ && !(h->flags & detail::FLAG_GRAY)) {
        h->flags |= detail::FLAG_GRAY;
        gray_.push_back(owner);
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
    if (slot.heap != this) vindle::fatal("GC: dynamic root fetched from another arena");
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
    phase_ = Phase::Mark;
    trace_roots();
}

std::size_t Heap::mark_step(std::size_t budget) {
    Tracer tracer(*this, strong_, false);
    std::size_t work = 0;
    while (work < budget) {
        if (gray_.empty()) {
            if (settle_ephemerons()) continue;
            finish_marking();
            break;
        }
        const Object* o = gray_.back();
        gray_.pop_back();
        Header* h = detail::header_of(o);
        h->flags &= static_cast<uint8_t>(~detail::FLAG_GRAY);
        o->trace(tracer);
        work += sizeof(Header) + h->size;
    }
    return work;
}

// Traces the values of ephemerons whose keys got marked; true when that made anything
// newly reachable.
bool Heap::settle_ephemerons() {
    Tracer tracer(*this, strong_, false);
    // Tables can be registered while settling (a value may hold a table).
    for (std::size_t i = 0; i < ephemerons_.size(); ++i) ephemerons_[i]->settle(tracer);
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
    sweep_list_ = objects_;
    objects_ = nullptr;
}

void Heap::verify_marking() {
    Tracer verifier(*this, strong_, true);
    if (root_ != nullptr && detail::header_of(root_)->mark != strong_)
        vindle::fatal("GC: the root was not marked");
    for (const auto& s : roots_)
        if (detail::header_of(s->object)->mark != strong_)
            vindle::fatal("GC: a dynamic root was not marked");
    for (Header* h = objects_; h != nullptr; h = h->next) {
        if (h->mark != strong_) continue;
        if (h->flags & detail::FLAG_DEAD) vindle::fatal("GC: a freed object was marked strongly");
        reinterpret_cast<const Object*>(h + 1)->trace(verifier);
    }
}

void Heap::destroy(Header* h) {
    auto* o = reinterpret_cast<Object*>(h + 1);
    o->finalize();
    o->~Object();
    h->flags |= detail::FLAG_DEAD;
}

void Heap::release(Header* h) {
    const std::size_t total = sizeof(Header) + h->size;
    live_bytes_ -= total;
    --live_objects_;
    if (options_.debug_checks) std::memset(static_cast<void*>(h), 0xdd, total);
    std::free(h);
}

std::size_t Heap::sweep_step(std::size_t budget) {
    std::size_t work = 0;
    const uint8_t weak = static_cast<uint8_t>(strong_ + 1);
    while (work < budget && sweep_list_ != nullptr) {
        Header* h = sweep_list_;
        sweep_list_ = h->next;
        work += SWEEP_COST;
        if (h->mark == strong_) {
            h->next = objects_;
            objects_ = h;
        } else if (h->mark == weak) {
            // Still weakly referenced: destroy, but keep the memory as a tombstone.
            if (!(h->flags & detail::FLAG_DEAD)) destroy(h);
            h->next = objects_;
            objects_ = h;
        } else {
            if (!(h->flags & detail::FLAG_DEAD)) destroy(h);
            release(h);
        }
    }
    if (sweep_list_ == nullptr) finish_cycle();
    return work;
}

void Heap::finish_cycle() {
    phase_ = Phase::Sleep;
    ++cycles_;
    debt_ = 0;
    allocated_since_wake_check_ = 0;
    wake_threshold_ = std::max(options_.min_sleep_bytes,
                               static_cast<std::size_t>(static_cast<double>(live_bytes_) *
                                                        options_.sleep_factor));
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
        if (allocated_since_wake_check_ < wake_threshold_) return;
        debt_ = static_cast<double>(allocated_since_wake_check_ - wake_threshold_) *
                options_.work_factor;
        start_cycle();
    }
    while (debt_ > 0 && phase_ != Phase::Sleep) {
        const std::size_t budget = static_cast<std::size_t>(debt_) + 1;
        const std::size_t done =
            phase_ == Phase::Mark ? mark_step(budget) : sweep_step(budget);
        debt_ -= static_cast<double>(done);
    }
    if (debt_ < 0) debt_ = 0;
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
    m.total_allocated_bytes = total_allocated_;
    m.live_bytes = live_bytes_;
    m.live_objects = live_objects_;
    m.debt = static_cast<std::size_t>(debt_);
    m.cycles = cycles_;
    m.phase = phase_;
    return m;
}

}  // namespace vindle::gc
