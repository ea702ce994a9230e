// The parts of the display tree that look at an object's movie.

#include "core/display_object/display_object.hpp"
#include "core/movie/tag_utils.hpp"

namespace vindle {

common::SwfMovie DisplayObjectBase::movie() const {
    // set_movie stores the movie's repr as a plain gc::Object, and this cast back is unchecked, so
    // movie_ must hold nothing but a SwfMovieRepr.
    return common::SwfMovie(gc::static_gc_cast<common::SwfMovieRepr>(movie_.get()));
}

void DisplayObjectBase::set_movie(gc::Mutation& mc, const common::SwfMovie& m) {
    movie_.set(mc, gc::Gc<gc::Object>(m.repr()));
}

uint8_t DisplayObjectBase::swf_version() const {
    const common::SwfMovie m = movie();
    return m ? m->version() : 0;
}

common::SwfMovie TDisplayObject::movie() const { return base_.movie(); }

bool TDisplayObject::is_avm2_object() const {
    const common::SwfMovie m = movie();
    // An object without a movie counts as not AVM2, so avm1_root_walk climbs through it.
    return m && m->is_action_script_3() && !m->avm1_loaded();
}

namespace {

DisplayObject avm1_root_walk(DisplayObject o, bool honour_lock) {
    for (;;) {
        // Tested before the parent, so a locked object is its own root even at the start of the
        // walk.
        if (honour_lock && o->base().has(DisplayObjectFlags::LOCK_ROOT)) return o;
        DisplayObject p = o->parent();
        // AVM1 content under an AVM2 parent stops here, below that parent.
        if (!p || p.kind() == DisplayObjectKind::Stage || p->is_avm2_object()) return o;
        o = p;
    }
}

}  // namespace

DisplayObject TDisplayObject::avm1_root() const { return avm1_root_walk(handle(), true); }
DisplayObject TDisplayObject::avm1_root_no_lock() const { return avm1_root_walk(handle(), false); }

}  // namespace vindle
