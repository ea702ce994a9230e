#pragma once
// Handles: how a debug window holds an inspected value from one GUI frame to
// the next. A handle roots the value in the player's dynamic root set (so the
// value stays alive while the handle exists) and keeps the value's address as
// its identity: two handles are equal, and hash equal, exactly when they name
// the same thing, whichever frame made them. Copies share the root; the root
// goes when the last copy does.

#include <cstdint>
#include <functional>

#include "core/avm1/object.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/domain.hpp"
#include "core/avm2/object.hpp"
#include "core/display_object/display_object.hpp"
#include "core/font/font.hpp"
#include "core/movie/tag_utils.hpp"
#include "gc/gc.hpp"

namespace vindle::debug_ui {

// The rooted GC object `G`, named by `identity`. `Tag` keeps the kinds apart.
template <class G, class Tag>
class Handle {
public:
    Handle(gc::Mutation& mc, gc::Gc<G> value, const void* identity)
        : root_(mc.stash(value)), identity_(reinterpret_cast<uintptr_t>(identity)) {}

    gc::Gc<G> fetch_gc(const gc::Mutation& mc) const { return root_.fetch(mc); }
    uintptr_t identity() const { return identity_; }
    friend bool operator==(const Handle& a, const Handle& b) { return a.identity_ == b.identity_; }

private:
    gc::DynamicRoot<G> root_;
    uintptr_t identity_;
};

struct DisplayObjectTag;
struct MovieTag;
struct ClassTag;
struct Avm2ObjectTag;
struct Avm1ObjectTag;
struct DomainTag;
struct FontTag;

class DisplayObjectHandle : public Handle<TDisplayObject, DisplayObjectTag> {
public:
    DisplayObjectHandle(gc::Mutation& mc, DisplayObject object) : Handle(mc, object.gc(), object.get()) {}
    DisplayObject fetch(const gc::Mutation& mc) const { return DisplayObject(fetch_gc(mc)); }
};

class MovieHandle : public Handle<common::SwfMovieRepr, MovieTag> {
public:
    MovieHandle(gc::Mutation& mc, const common::SwfMovie& movie)
        : Handle(mc, movie.repr(), movie.repr().get()) {}
    common::SwfMovie fetch(const gc::Mutation& mc) const { return common::SwfMovie(fetch_gc(mc)); }
};

class ClassHandle : public Handle<vindle::avm2::ClassData, ClassTag> {
public:
    ClassHandle(gc::Mutation& mc, gc::Gc<vindle::avm2::ClassData> cls) : Handle(mc, cls, cls.get()) {}
    gc::Gc<vindle::avm2::ClassData> fetch(const gc::Mutation& mc) const { return fetch_gc(mc); }
};

class AVM2ObjectHandle : public Handle<vindle::avm2::ObjectBase, Avm2ObjectTag> {
public:
    AVM2ObjectHandle(gc::Mutation& mc, vindle::avm2::Object object)
        : Handle(mc, object.ptr(), object.ptr().get()) {}
    vindle::avm2::Object fetch(const gc::Mutation& mc) const { return vindle::avm2::Object(fetch_gc(mc)); }
};

// Named by the address of the object's data, which its window title prints.
class AVM1ObjectHandle : public Handle<vindle::avm1::ObjectData, Avm1ObjectTag> {
public:
    AVM1ObjectHandle(gc::Mutation& mc, vindle::avm1::Object object) : Handle(mc, object.gc(), object.get()) {}
    vindle::avm1::Object fetch(const gc::Mutation& mc) const { return vindle::avm1::Object(fetch_gc(mc)); }
};

class DomainHandle : public Handle<vindle::avm2::DomainData, DomainTag> {
public:
    DomainHandle(gc::Mutation& mc, gc::Gc<vindle::avm2::DomainData> domain)
        : Handle(mc, domain, domain.get()) {}
    gc::Gc<vindle::avm2::DomainData> fetch(const gc::Mutation& mc) const { return fetch_gc(mc); }
};

class FontHandle : public Handle<font::FontData, FontTag> {
public:
    FontHandle(gc::Mutation& mc, const font::Font& font) : Handle(mc, font.data(), font.data().get()) {}
    font::Font fetch(const gc::Mutation& mc) const { return font::Font(fetch_gc(mc)); }
};

// Hashing by identity alone, for the window maps.
struct HandleHash {
    template <class H>
    size_t operator()(const H& h) const noexcept {
        return std::hash<uintptr_t>()(h.identity());
    }
};

}  // namespace vindle::debug_ui
