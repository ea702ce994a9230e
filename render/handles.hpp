#pragma once
// Handles through which the rest of the system holds a renderer's data without
// knowing the renderer.
//
// A renderer implements ShapeHandleImpl / BitmapHandleImpl / SyncHandle /
// RawTexture for its own data; the holder recovers the concrete object with
// dynamic_cast (the run-time type query). ShapeHandle and BitmapHandle are shared,
// reference-counted handles compared by identity of the object they share, never
// by content. Weak forms (WeakShapeHandle, WeakBitmapHandle) keep nothing alive but
// still identify the object they were made from.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vindle::render {

class RenderBackend;

class ShapeHandleImpl {
public:
    virtual ~ShapeHandleImpl() = default;
    virtual std::string debug_text() const = 0;
    // A bitmap that one of the shape's fills uses was missing at registration.
    virtual bool is_missing_bitmaps() const = 0;
    // The shape must be registered again.
    virtual bool needs_remaking() const = 0;
    // The shape's look can never change.
    virtual bool is_fixed() const = 0;
};

// What a drawn bitmap's content is known to be.
struct BitmapContent {
    enum class State : uint8_t {
        Fixed = 0,    // the content is fixed and will not change
        Id = 1,       // the content is identified by `payload`
        Unknown = 2,  // nothing is known
    };
    State state = State::Unknown;
    uint64_t payload = 0;

    static BitmapContent fixed() { return {State::Fixed, 0}; }
    static BitmapContent id(uint64_t v) { return {State::Id, v}; }
    static BitmapContent unknown() { return {State::Unknown, 0}; }
    bool operator==(const BitmapContent&) const = default;
};

class BitmapHandleImpl {
public:
    virtual ~BitmapHandleImpl() = default;
    virtual std::string debug_text() const = 0;
    // The renderer's data behind the handle is gone (e.g. a lost device).
    virtual bool is_lost() const = 0;
    // The bitmap must be registered or drawn again.
    virtual bool needs_remaking() const = 0;
    virtual BitmapContent content() const { return BitmapContent::unknown(); }
};

namespace detail {
// Shared handle around one implementation object; equality is identity.
template <typename Impl>
class SharedHandle {
public:
    SharedHandle() = delete;
    explicit SharedHandle(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

    Impl& impl() const { return *impl_; }
    Impl* operator->() const { return impl_.get(); }
    const std::shared_ptr<Impl>& shared() const { return impl_; }
    // The identity of the shared object (its address while it lives).
    const void* identity() const { return impl_.get(); }
    long use_count() const { return impl_.use_count(); }

    friend bool operator==(const SharedHandle& a, const SharedHandle& b) { return a.impl_ == b.impl_; }

private:
    std::shared_ptr<Impl> impl_;
};
}  // namespace detail

class ShapeHandle : public detail::SharedHandle<ShapeHandleImpl> {
public:
    using SharedHandle::SharedHandle;
    template <typename T, typename... Args>
    static ShapeHandle make(Args&&... args) {
        return ShapeHandle(std::make_shared<T>(std::forward<Args>(args)...));
    }
    // "ShapeHandle(" + the implementation's debug text + ")".
    std::string debug_text() const { return "ShapeHandle(" + impl().debug_text() + ")"; }
};

class BitmapHandle : public detail::SharedHandle<BitmapHandleImpl> {
public:
    using SharedHandle::SharedHandle;
    template <typename T, typename... Args>
    static BitmapHandle make(Args&&... args) {
        return BitmapHandle(std::make_shared<T>(std::forward<Args>(args)...));
    }
    // "BitmapHandle(" + the implementation's debug text + ")".
    std::string debug_text() const { return "BitmapHandle(" + impl().debug_text() + ")"; }
};

// A weak reference to a shared handle: it does not keep the renderer's data alive,
// and it matches a live handle only when that handle shares the very object this
// reference was made from (a reference whose object is gone matches nothing, even
// if a new object later takes the same address).
template <typename Handle, typename Impl>
class WeakHandle {
public:
    explicit WeakHandle(const Handle& h) : weak_(h.shared()) {}
    bool refers_to(const Handle& h) const {
        auto locked = weak_.lock();
        return locked && locked == h.shared();
    }
    bool expired() const { return weak_.expired(); }
    std::optional<Handle> upgrade() const {
        if (auto locked = weak_.lock()) return Handle(std::move(locked));
        return std::nullopt;
    }

private:
    std::weak_ptr<Impl> weak_;
};
using WeakShapeHandle = WeakHandle<ShapeHandle, ShapeHandleImpl>;
using WeakBitmapHandle = WeakHandle<BitmapHandle, BitmapHandleImpl>;

// Queued drawing work whose pixels can later be read back with
// RenderBackend::resolve_sync_handle. Owned, never copied.
class SyncHandle {
public:
    virtual ~SyncHandle() = default;
    virtual std::string debug_text() const = 0;
};

// A renderer's raw texture that can be compared.
class RawTexture {
public:
    virtual ~RawTexture() = default;
    virtual std::string debug_text() const = 0;
    // True only for the very same object (which is then of the same class).
    virtual bool equals(const RawTexture& other) const { return this == &other; }
};

struct BitmapSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const BitmapSize&) const = default;
};

// Implemented by the player (movie library, vector drawings) so that a renderer
// can look up the bitmaps that a shape's fills use, by character id.
class BitmapSource {
public:
    virtual ~BitmapSource() = default;
    virtual std::optional<BitmapSize> bitmap_size(uint16_t id) const = 0;
    virtual std::optional<BitmapHandle> bitmap_handle(uint16_t id, RenderBackend& renderer) = 0;
};

}  // namespace vindle::render
