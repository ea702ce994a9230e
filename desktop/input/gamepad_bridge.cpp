/*
 * Turns SDL controller events into a queue of pad events, and that queue into messages for the
 * players. GamepadEvents remembers each pad's last values and pressed inputs so that repeats and
 * jitter are not queued, and it owns the SDL controller handles. GamepadBridge::drain then empties
 * the queue, sending mapped buttons to one callback and control values and device arrivals or
 * removals to the other. The bridge's list of announced pads links the two ends: a pad's value
 * changes and its removal are passed on only while it is listed.
 */
#include "desktop/input/gamepad_bridge.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vindle::desktop {

// The control number is the enum's own value, so the order of PadInput up to DPadRight is part of
// what the players see: moving an entry renumbers the controls. Later entries have no control.
std::optional<uint8_t> control_of(PadInput input) {
    const auto i = static_cast<uint8_t>(input);
    if (i <= static_cast<uint8_t>(PadInput::DPadRight)) return i;
    return std::nullopt;
}

// The names shift here: the shoulders become LeftTrigger and RightTrigger, and the analogue
// triggers become LeftTrigger2 and RightTrigger2. Stick axes, stick presses and Guide have no
// button and give none.
std::optional<GamepadButton> gamepad_button_of(PadInput input) {
    switch (input) {
        case PadInput::South: return GamepadButton::South;
        case PadInput::East: return GamepadButton::East;
        case PadInput::North: return GamepadButton::North;
        case PadInput::West: return GamepadButton::West;
        case PadInput::LeftShoulder: return GamepadButton::LeftTrigger;
        case PadInput::LeftTrigger: return GamepadButton::LeftTrigger2;
        case PadInput::RightShoulder: return GamepadButton::RightTrigger;
        case PadInput::RightTrigger: return GamepadButton::RightTrigger2;
        case PadInput::Select: return GamepadButton::Select;
        case PadInput::Start: return GamepadButton::Start;
        case PadInput::DPadUp: return GamepadButton::DPadUp;
        case PadInput::DPadDown: return GamepadButton::DPadDown;
        case PadInput::DPadLeft: return GamepadButton::DPadLeft;
        case PadInput::DPadRight: return GamepadButton::DPadRight;
        default: return std::nullopt;
    }
}

namespace {

// Maps SDL's button letters to places on the pad, so A is the lower button and Y the upper one.
// Buttons without a case become Other, which gamepad_button_of() maps to none.
PadInput input_of_button(int b) {
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A: return PadInput::South;
        case SDL_CONTROLLER_BUTTON_B: return PadInput::East;
        case SDL_CONTROLLER_BUTTON_X: return PadInput::West;
        case SDL_CONTROLLER_BUTTON_Y: return PadInput::North;
        case SDL_CONTROLLER_BUTTON_BACK: return PadInput::Select;
        case SDL_CONTROLLER_BUTTON_GUIDE: return PadInput::Guide;
        case SDL_CONTROLLER_BUTTON_START: return PadInput::Start;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK: return PadInput::LeftStickPress;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return PadInput::RightStickPress;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return PadInput::LeftShoulder;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadInput::RightShoulder;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadInput::DPadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadInput::DPadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadInput::DPadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadInput::DPadRight;
        default: return PadInput::Other;
    }
}

double axis_value(int16_t raw) { return std::clamp(double(raw) / 32767.0, -1.0, 1.0); }

}  // namespace

// Closes the handles still open, so this object has to go before SDL is shut down. Disconnected
// pads hold a null handle.
GamepadEvents::~GamepadEvents() {
    for (Pad& p : pads_)
        if (p.controller) SDL_GameControllerClose(p.controller);
}

// Disconnected pads stay in the list and are found too, so a caller that needs a live one must
// check `connected`.
GamepadEvents::Pad* GamepadEvents::pad(uint32_t id) {
    for (Pad& p : pads_)
        if (p.id == id) return &p;
    return nullptr;
}

// An unknown pad, or an input that has not moved since the pad connected, reads as 0.
double GamepadEvents::value(uint32_t id, PadInput input) const {
    for (const Pad& p : pads_)
        if (p.id == id) {
            auto it = p.values.find(input);
            return it == p.values.end() ? 0.0 : it->second;
        }
    return 0.0;
}

// Takes over `controller` and closes it later. A known id reuses its entry, closing the old handle
// if it is a different one.
void GamepadEvents::connected(uint32_t id, std::string name, SDL_GameController* controller) {
    if (Pad* p = pad(id)) {
        if (p->controller && p->controller != controller) SDL_GameControllerClose(p->controller);
        p->connected = true;
        p->name = std::move(name);
        p->controller = controller;
        // Old state would hide new input: a button still marked as pressed from before would make
        // button() drop the next press as a repeat.
        p->values.clear();
        p->pressed.clear();
    } else {
        pads_.push_back(Pad{id, std::move(name), true, controller, {}, {}});
    }
    queue_.push_back(PadEvent{PadEvent::Kind::Connected, id});
}

// The entry keeps its id and name for a later reconnect; only the handle is closed. An id that was
// never connected queues nothing.
void GamepadEvents::disconnected(uint32_t id) {
    Pad* p = pad(id);
    if (!p) return;
    p->connected = false;
    if (p->controller) SDL_GameControllerClose(p->controller);
    p->controller = nullptr;
    queue_.push_back(PadEvent{PadEvent::Kind::Disconnected, id});
}

void GamepadEvents::stick(uint32_t id, PadInput axis, double raw) {
    Pad* p = pad(id);
    if (!p) return;
    const double v = std::abs(raw) < DEAD_ZONE ? 0.0 : raw;
    // Starts at 0 and holds the last value queued, not the last one read, so a slow drift adds up
    // until it passes the threshold and is sent.
    double& last = p->values[axis];
    // Jitter: small changes are dropped, except the return to rest.
    if (std::abs(v - last) < JITTER_THRESHOLD && !(v == 0.0 && last != 0.0)) return;
    if (v == last) return;
    last = v;
    queue_.push_back(PadEvent{PadEvent::Kind::AxisChanged, id, axis, v});
}

void GamepadEvents::trigger(uint32_t id, PadInput which, double raw) {
    Pad* p = pad(id);
    if (!p) return;
    const double v = std::clamp(raw, 0.0, 1.0);
    double& last = p->values[which];
    // As with the sticks, small changes are dropped, but here both ends get through: a trigger
    // reaches exactly 0 or 1 even when the last step is tiny.
    if (std::abs(v - last) < JITTER_THRESHOLD && !(v == 0.0 && last != 0.0) && !(v == 1.0 && last != 1.0))
        return;
    if (v == last) return;
    last = v;
    bool& down = p->pressed[which];
    // Press and release have thresholds of their own, and `down` remembers the state, so a pull
    // queues one ButtonPressed and cannot queue another before a release. The ButtonChanged below
    // follows with the value in either case.
    if (!down && v >= PRESS_THRESHOLD) {
        down = true;
        queue_.push_back(PadEvent{PadEvent::Kind::ButtonPressed, id, which, v});
    } else if (down && v <= RELEASE_THRESHOLD) {
        down = false;
        queue_.push_back(PadEvent{PadEvent::Kind::ButtonReleased, id, which, v});
    }
    queue_.push_back(PadEvent{PadEvent::Kind::ButtonChanged, id, which, v});
}

// Queues the press or release first and then a ButtonChanged with 1 or 0. The value is stored as
// well, so value() answers for buttons as it does for axes. A repeat of the current state queues
// nothing.
void GamepadEvents::button(uint32_t id, PadInput which, bool down) {
    Pad* p = pad(id);
    if (!p) return;
    bool& was = p->pressed[which];
    if (was == down) return;
    was = down;
    p->values[which] = down ? 1.0 : 0.0;
    queue_.push_back(PadEvent{down ? PadEvent::Kind::ButtonPressed : PadEvent::Kind::ButtonReleased, id,
                              which, down ? 1.0 : 0.0});
    queue_.push_back(PadEvent{PadEvent::Kind::ButtonChanged, id, which, down ? 1.0 : 0.0});
}

void GamepadEvents::open_attached() {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        // `i` is a device index, which shifts as devices come and go; pads are keyed by the
        // instance id, which later events carry.
        const auto id = static_cast<uint32_t>(SDL_JoystickGetDeviceInstanceID(i));
        if (pad(id) && pad(id)->connected) continue;
        SDL_GameController* c = SDL_GameControllerOpen(i);
        if (!c) continue;
        const char* name = SDL_GameControllerName(c);
        // SDL may have no name for the controller, and a std::string must not be made from a null
        // pointer.
        connected(id, name ? name : "", c);
    }
}

// Returns true for controller and joystick events, even when they change nothing, and false for
// events that are not the gamepads' business.
bool GamepadEvents::feed(const SDL_Event& e) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            // In this event `which` is a device index, so the instance id has to be asked from the
            // opened controller.
            SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
            if (!c) return true;
            const auto id = static_cast<uint32_t>(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)));
            if (Pad* p = pad(id); p && p->connected && p->controller) {
                // SDL counts the opens of a device, so this undoes only the open above and the
                // pad's own handle stays valid.
                SDL_GameControllerClose(c);  // already known (opened at start)
                return true;
            }
            const char* name = SDL_GameControllerName(c);
            connected(id, name ? name : "", c);
            return true;
        }
        // Here `which` is already the instance id, unlike in the added event.
        case SDL_CONTROLLERDEVICEREMOVED: disconnected(static_cast<uint32_t>(e.cdevice.which)); return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const PadInput input = input_of_button(e.cbutton.button);
            button(static_cast<uint32_t>(e.cbutton.which), input, e.type == SDL_CONTROLLERBUTTONDOWN);
            return true;
        }
        case SDL_CONTROLLERAXISMOTION: {
            const auto id = static_cast<uint32_t>(e.caxis.which);
            switch (e.caxis.axis) {
                case SDL_CONTROLLER_AXIS_LEFTX:
                    stick(id, PadInput::LeftStickX, axis_value(e.caxis.value));
                    break;
                case SDL_CONTROLLER_AXIS_LEFTY:
                    stick(id, PadInput::LeftStickY, axis_value(e.caxis.value));
                    break;
                case SDL_CONTROLLER_AXIS_RIGHTX:
                    stick(id, PadInput::RightStickX, axis_value(e.caxis.value));
                    break;
                case SDL_CONTROLLER_AXIS_RIGHTY:
                    stick(id, PadInput::RightStickY, axis_value(e.caxis.value));
                    break;
                case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
                    trigger(id, PadInput::LeftTrigger, axis_value(e.caxis.value));
                    break;
                case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
                    trigger(id, PadInput::RightTrigger, axis_value(e.caxis.value));
                    break;
                default: break;
            }
            return true;
        }
        // Raw joystick events are claimed but not used: input is taken from the controller events
        // alone, so a joystick SDL does not know as a controller gives none.
        case SDL_CONTROLLERDEVICEREMAPPED:
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED:
        case SDL_JOYAXISMOTION:
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
        case SDL_JOYHATMOTION:
        case SDL_JOYBALLMOTION: return true;
        default: return false;
    }
}

std::optional<PadEvent> GamepadEvents::next() {
    if (queue_.empty()) return std::nullopt;
    PadEvent e = queue_.front();
    queue_.pop_front();
    return e;
}

namespace {

constexpr const char* CONTROL_RANGES = "";  // (names are made below)

// Describes the pad with its values at this moment. The first four controls are AXIS_0 to AXIS_3,
// from -1 to 1; the rest are BUTTON_4 to BUTTON_19, from 0 to 1, their numbers running on from the
// axes.
GameInputDevice device_of(const GamepadEvents& events, const GamepadEvents::Pad& pad) {
    (void)CONTROL_RANGES;
    GameInputDevice d;
    d.id = std::to_string(pad.id);
    d.name = pad.name;
    d.number = pad.id;
    for (uint8_t i = 0; i < 20; ++i) {
        GameInputControl c;
        c.name = i < 4 ? fmt::format("AXIS_{}", i) : fmt::format("BUTTON_{}", i);
        c.min = i < 4 ? -1.0 : 0.0;
        c.max = 1.0;
        double v = events.value(pad.id, static_cast<PadInput>(i));
        // SDL's vertical axes grow downwards, so a stick pushed fully up reads -1 and is reported
        // as 1. drain() flips the same two controls, and both places must agree.
        if (i == 1 || i == 3) v = -v;
        c.value = v;
        d.controls.push_back(std::move(c));
    }
    return d;
}

}  // namespace

// Handles the whole queue before announcing new pads. Returns whether a button went to `to_main`,
// so axis moves and unmapped buttons do not count. Buttons are sent whether or not their pad has
// been announced.
bool GamepadBridge::drain(GamepadEvents& events, bool has_players,
                          const std::function<void(const GamepadOutput&)>& to_main,
                          const std::function<void(const GamepadOutput&)>& to_all) {
    using K = PadEvent::Kind;
    bool button_sent = false;
    while (auto e = events.next()) {
        switch (e->kind) {
            case K::ButtonPressed:
            case K::ButtonReleased:
                if (auto b = gamepad_button_of(e->input)) {
                    GamepadOutput o;
                    o.kind = e->kind == K::ButtonPressed ? GamepadOutput::Kind::ButtonDown
                                                         : GamepadOutput::Kind::ButtonUp;
                    o.button = *b;
                    o.id = e->id;
                    to_main(o);
                    button_sent = true;
                }
                break;
            case K::ButtonChanged:
            case K::AxisChanged: {
                auto control = control_of(e->input);
                if (!control) break;
                if (e->kind == K::AxisChanged && *control > 3) break;
                // Changes of a pad not yet announced are dropped. Nothing is lost by that, because
                // its DeviceAdded message carries the values current at that time.
                if (std::find(announced.begin(), announced.end(), e->id) == announced.end()) break;
                GamepadOutput o;
                o.kind = GamepadOutput::Kind::Changed;
                o.id = e->id;
                o.control = *control;
                // The vertical stick axes point up.
                o.value = (*control == 1 || *control == 3) ? -e->value : e->value;
                to_all(o);
                break;
            }
            case K::Connected: changed = true; break;
            case K::Disconnected: {
                auto it = std::find(announced.begin(), announced.end(), e->id);
                // A pad that came and went before it was announced is unknown to the players, so
                // its removal is not reported.
                if (it == announced.end()) break;
                // Its place is taken by the last entry.
                *it = announced.back();
                announced.pop_back();
                GamepadOutput o;
                o.kind = GamepadOutput::Kind::DeviceRemoved;
                o.id = e->id;
                to_all(o);
                break;
            }
        }
    }
    // Without players `changed` stays set, so pads plugged in early are announced by the first
    // drain that has some. A pad connected and removed within one drain is no longer `connected`
    // here and is skipped.
    if (changed && has_players) {
        changed = false;
        for (const auto& pad : events.pads()) {
            if (!pad.connected || std::find(announced.begin(), announced.end(), pad.id) != announced.end())
                continue;
            announced.push_back(pad.id);
            GamepadOutput o;
            o.kind = GamepadOutput::Kind::DeviceAdded;
            o.id = pad.id;
            o.device = device_of(events, pad);
            to_all(o);
        }
    }
    return button_sent;
}

}  // namespace vindle::desktop
