// The host's input reaching the movie: the pointer's position and buttons and
// the events they give the objects under it.

#include "core/player.hpp"

namespace vindle {

bool Player::handle_event(const PlayerEvent& event) {
    using K = PlayerEvent::Kind;
    switch (event.kind) {
        case K::FocusGained:
        case K::FocusLost:
            // The window's focus: nothing in the movie holds keys or focus yet.
            return true;
        case K::KeyDown:
        case K::KeyUp:
        case K::TextInput:
            // Keys and text reach no script yet: the host keeps them.
            return false;
        case K::MouseMove:
        case K::MouseUp:
        case K::MouseDown:
        case K::MouseLeave: break;
    }
    if (event.kind == K::MouseDown) mouse_buttons_.set(event.button, true);
    if (event.kind == K::MouseUp) mouse_buttons_.set(event.button, false);
    bool handled = false;
    update([&](UpdateContext& context) {
        if (event.kind != K::MouseLeave) {
            render::TwipsPoint at{swf::Twips(pixels_to_twips_saturating(event.x)),
                                  swf::Twips(pixels_to_twips_saturating(event.y))};
            if (context.stage) at = context.stage->inverse_view_matrix() * at;
            previous_mouse_position_ = mouse_position_;
            mouse_position_ = MousePosition{at.x, at.y};
            update_drag(context);
        }
        handled = update_mouse_state(context, event.kind != K::MouseLeave);
    });
    if (handled) needs_render_ = true;
    return handled;
}

bool Player::update_mouse_state(UpdateContext& context, bool inside) {
    const render::TwipsPoint at{mouse_position_.x, mouse_position_.y};
    return pointer_.update(context, at, mouse_buttons_.has(MouseButton::Left), inside) > 0;
}

}  // namespace vindle
