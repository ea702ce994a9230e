#pragma once
// `LoaderDisplay`: the display object of an AS3 Loader. Its one child is the
// root of the loaded content (a clip, or a bitmap for a loaded image). It steps
// the content in the frame phases, draws and bounds it as a container does, and
// picks through it: a hit inside the content belongs to the object hit, unless
// the loader keeps its children from the mouse; a hit on the content root itself
// (the root of the loaded movie) belongs to the loader.

#include "core/display_object/display_object.hpp"
#include "core/picking/clip_picking.hpp"

namespace vindle::display_object {

class LoaderDisplay final : public TDisplayObject {
public:
    static constexpr DisplayObjectKind KIND = DisplayObjectKind::LoaderDisplay;

    static gc::Gc<LoaderDisplay> create(gc::Mutation& mc, const common::SwfMovie& movie);
    explicit LoaderDisplay(DisplayObjectBase base);

    void trace(gc::Tracer& t) const override;
    uint16_t id() const override { return NO_CHARACTER_ID; }
    ChildContainer* raw_container() override { return &children_; }
    InteractiveObjectBase* interactive_base() override { return &interactive_; }

    // The loaded content's root, or null.
    DisplayObject content() const { return children_.child_at_index(0); }
    // Replaces the content (null removes it); "added"/"removed" go through `hooks`.
    void set_content(gc::Mutation& mc, DisplayObject content,
                     DisplayObjectHooks& hooks = DisplayObjectHooks::none());

    Avm2MousePick mouse_pick_avm2(UpdateContext& context, TwipsPoint point, bool buttons_only) const;

    // ---- keyboard focus: a loader takes focus only when a script enabled it.
    bool tab_enabled() const { return interactive_.tab_enabled.value_or(false); }
    void set_tab_enabled(bool value) { interactive_.tab_enabled = value; }
    bool is_tabbable() const { return is_avm2_object() && tab_enabled(); }
    bool is_focusable_by_mouse(UpdateContext& context) const;
    TwipsRect highlight_bounds() const {
        return bounds_with_transform(local_to_global_matrix_without_own_scroll_rect());
    }

    gc::Gc<gc::Object> avm2_object() const { return avm2_object_.get(); }
    void set_avm2_object(gc::Mutation& mc, gc::Gc<gc::Object> o) { avm2_object_.set(mc, o); }

private:
    ChildContainer children_{true};
    InteractiveObjectBase interactive_;
    gc::Member<gc::Object> avm2_object_;
};

}  // namespace vindle::display_object
