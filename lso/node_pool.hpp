#pragma once
// Value nodes for the decoders, carved out of large blocks (internal).
//
// A decoded tree is one node per value; allocating each through the general heap,
// and handing each back, costs more than reading the value. A pool hands out nodes
// from a block one after another and frees a block when the last node carved from
// it is gone, whichever thread lets it go. Nodes stay ordinary shared handles: a
// tree outlives its decoder and its parts may be kept or dropped separately (a
// node kept alone keeps its block's memory until it goes).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "lso/value.hpp"

namespace vindle::lso::detail {

class NodePool {
public:
    NodePool() = default;
    // A copy (of a decoder, say) carves its nodes from blocks of its own.
    NodePool(const NodePool&) noexcept {}
    NodePool& operator=(const NodePool&) noexcept { return *this; }
    NodePool(NodePool&& o) noexcept : block_(o.block_), next_(o.next_), end_(o.end_), carved_(o.carved_) {
        o.block_ = nullptr;
        o.next_ = o.end_ = nullptr;
        o.carved_ = 0;
    }
    NodePool& operator=(NodePool&& o) noexcept {
        if (this != &o) {
            retire();
            block_ = o.block_;
            next_ = o.next_;
            end_ = o.end_;
            carved_ = o.carved_;
            o.block_ = nullptr;
            o.next_ = o.end_ = nullptr;
            o.carved_ = 0;
        }
        return *this;
    }
    ~NodePool() { retire(); }

    // `bytes` of storage aligned for any node, preceded by the block it came from.
    void* allocate(size_t bytes) {
        const size_t need = HEADER + round_up(bytes);
        if (static_cast<size_t>(end_ - next_) < need) refill(need);
        char* at = next_;
        next_ += need;
        ++carved_;
        *reinterpret_cast<Block**>(at) = block_;
        return at + HEADER;
    }

    // Gives back storage `allocate` handed out; the block goes with its last node.
    static void release(void* p) noexcept {
        Block* b = *reinterpret_cast<Block**>(static_cast<char*>(p) - HEADER);
        if (b->live.fetch_sub(1, std::memory_order_acq_rel) == 1) drop(b);
    }

private:
    // The count of a block in use starts at BIAS and loses one per node let go; when
    // the pool moves on it takes away what it did not carve (BIAS less the nodes it
    // carved), so the count reaches zero exactly with the block's last node.
    static constexpr size_t BIAS = SIZE_MAX / 2;
    struct alignas(16) Block {
        std::atomic<size_t> live;
        size_t bytes;
    };
    static constexpr size_t HEADER = 16;  // the block pointer, keeping nodes 16-aligned
    // Below the size the general heap serves from fresh mappings, so freed blocks are
    // reused rather than mapped and faulted in again.
    static constexpr size_t BLOCK_BYTES = 64 * 1024 - 64;
    static size_t round_up(size_t n) { return (n + 15) & ~size_t{15}; }

    void refill(size_t need) {
        retire();
        const size_t bytes = std::max(BLOCK_BYTES, sizeof(Block) + need);
        void* mem = bytes == BLOCK_BYTES && !gone() ? spare().take() : nullptr;
        if (!mem) mem = std::malloc(bytes);
        if (!mem) throw std::bad_alloc();
        block_ = ::new (mem) Block{};
        block_->live.store(BIAS, std::memory_order_relaxed);
        block_->bytes = bytes;
        next_ = static_cast<char*>(mem) + sizeof(Block);
        end_ = static_cast<char*>(mem) + bytes;
        carved_ = 0;
    }
    void retire() noexcept {
        if (!block_) return;
        const size_t unused = BIAS - carved_;
        if (block_->live.fetch_sub(unused, std::memory_order_acq_rel) == unused) drop(block_);
        block_ = nullptr;
        next_ = end_ = nullptr;
        carved_ = 0;
    }

    // The blocks this thread freed last, kept for its next blocks. A whole tree let go
    // frees its blocks in about the order they were carved, the last ones next to the
    // end of the heap; handing those back too would let the heap shrink and be faulted
    // in again by the next tree of the same size.
    struct Spare {
        static constexpr size_t N = 8;
        void* blocks[N] = {};  // oldest first
        size_t count = 0;
        void* take() { return count ? blocks[--count] : nullptr; }
        void put(void* b) {
            if (count == N) {
                std::free(blocks[0]);
                std::copy(blocks + 1, blocks + N, blocks);
                --count;
            }
            blocks[count++] = b;
        }
        ~Spare() {
            for (size_t i = 0; i < count; ++i) std::free(blocks[i]);
            gone() = true;
        }
    };
    // Set once the thread's spares are destroyed (at its exit): blocks freed later,
    // by values destroyed after that, go straight back to the heap.
    static bool& gone() {
        thread_local bool g = false;
        return g;
    }
    static Spare& spare() {
        thread_local Spare s;
        return s;
    }
    static void drop(Block* b) noexcept {
        if (b->bytes == BLOCK_BYTES && !gone()) {
            b->~Block();
            spare().put(b);
        } else {
            b->~Block();
            std::free(b);  // a block made for one node larger than a block
        }
    }

    Block* block_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    size_t carved_ = 0;
};

// The allocator that places shared nodes in a pool. Only allocation needs the pool:
// a node freed after its decoder is gone finds its block through its own header.
template <class T>
struct PoolAllocator {
    using value_type = T;
    NodePool* pool;

    explicit PoolAllocator(NodePool* p) : pool(p) {}
    template <class U>
    PoolAllocator(const PoolAllocator<U>& o) noexcept : pool(o.pool) {}
    T* allocate(size_t n) { return static_cast<T*>(pool->allocate(n * sizeof(T))); }
    void deallocate(T* p, size_t) noexcept { NodePool::release(p); }
    // Any of them frees what any other allocated.
    template <class U>
    bool operator==(const PoolAllocator<U>&) const noexcept {
        return true;
    }
};

// A new default value of the kind, in the pool.
inline ValueRef pooled_value(NodePool& pool, Kind k) {
    auto r = std::allocate_shared<Value>(PoolAllocator<Value>(&pool));
    r->kind = k;
    return r;
}

}  // namespace vindle::lso::detail
