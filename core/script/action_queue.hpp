#pragma once
// The queue of AVM1 actions that the timeline, events and loads hand to the script
// engine to run later in the frame.
//
// Three levels, each first in first out, drained highest first: Initialize
// actions, then Construct actions, then the rest (Normal frame and event actions,
// Method calls, listener notifications). Each entry carries two marks: an unload
// action runs even when its clip was removed; an entry that may run while pending
// removal runs even when its clip waits for delayed AVM1 removal. Other entries of
// a removed or pending clip are dropped when taken.
//
// The queue is generic over the engines' types, given by a types struct `A`:
//   A::Clip        the display-object handle;
//   A::ActionBody  a slice of action bytecode;
//   A::Object      an AVM1 object;
//   A::Value       an AVM1 value;
//   static bool A::removed(const Clip&);          the clip's AVM1 removed flag;
//   static bool A::pending_removal(const Clip&);  the clip waits for delayed removal;
// and `gc::HandleTraits` for Clip, ActionBody, Object and Value. The script engine
// runs the entries through `ActionDispatch<A>`.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/strings/avm_string/avm_string.hpp"
#include "gc/handle.hpp"

template <>
struct vindle::gc::HandleTraits<vindle::common::AvmString> {
    static void trace(Tracer& t, const common::AvmString& s) { t.visit(s.repr()); }
    static void barrier(Mutation& mc, const common::AvmString& s) { mc.barrier(s.repr().get()); }
};

namespace vindle {

struct UpdateContext;

enum class ActionPriority : uint8_t { Initialize = 0, Construct = 1, Normal = 2 };
inline constexpr size_t ACTION_PRIORITY_COUNT = 3;

template <class A>
struct ActionTypes {
    using Clip = typename A::Clip;
    using ActionBody = typename A::ActionBody;
    using Object = typename A::Object;
    using Value = typename A::Value;

    // Initialisation actions of a clip (name "[MovieClip initialize]").
    struct Initialize {
        ActionBody body;
    };
    // A clip's construct-time event actions and its registered class's constructor.
    struct Construct {
        std::optional<Object> constructor;
        std::vector<ActionBody> bodies;
    };
    // A frame or event action block, with the activation's name ("[MovieClip action]").
    struct Normal {
        ActionBody body;
        std::string_view name;  // static text
    };
    // A method call on an object (loads queue these).
    struct Method {
        Object object;
        common::AvmString name;
        std::vector<Value> args;
    };
    // A notification of the listeners of a system broadcaster ("Mouse", "Key", ...).
    struct NotifyListeners {
        common::AvmString broadcaster;
        common::AvmString method;
        std::vector<Value> args;
        // A number passed after `args` (the wheel's lines).
        std::optional<double> number = std::nullopt;
    };
    using Action = std::variant<Initialize, Construct, Normal, Method, NotifyListeners>;
};

template <class A>
struct QueuedAction {
    using Types = ActionTypes<A>;
    typename A::Clip clip;
    typename Types::Action action;
    bool is_unload = false;
    bool run_while_pending_removal = false;

    ActionPriority priority() const {
        if (std::holds_alternative<typename Types::Initialize>(action)) return ActionPriority::Initialize;
        if (std::holds_alternative<typename Types::Construct>(action)) return ActionPriority::Construct;
        return ActionPriority::Normal;
    }
    // Whether the entry runs now, given its clip's state.
    bool may_run() const {
        if (is_unload) return true;
        if (A::removed(clip)) return false;
        if (A::pending_removal(clip)) return run_while_pending_removal;
        return true;
    }

    void trace(gc::Tracer& t) const;
    void barrier(gc::Mutation& mc) const;

private:
    // Calls f(traits, handle) for every GC handle the entry holds, with
    // `traits` a value of the handle's gc::HandleTraits type.
    template <class F>
    void for_each_handle(F&& f) const;
};

template <class A>
class BasicActionQueue {
public:
    using Action = typename ActionTypes<A>::Action;

    void queue_action(gc::Mutation& mc, QueuedAction<A> entry) {
        entry.barrier(mc);
        levels_[static_cast<size_t>(entry.priority())].push_back(std::move(entry));
    }
    void queue_action(gc::Mutation& mc, typename A::Clip clip, Action action, bool is_unload,
                      bool run_while_pending_removal = false) {
        queue_action(
            mc, QueuedAction<A>{std::move(clip), std::move(action), is_unload, run_while_pending_removal});
    }

    // The first entry of the highest non-empty level.
    std::optional<QueuedAction<A>> pop_action() {
        for (auto& level : levels_) {
            if (level.empty()) continue;
            QueuedAction<A> a = std::move(level.front());
            level.pop_front();
            return a;
        }
        return std::nullopt;
    }

    bool empty() const {
        for (const auto& level : levels_)
            if (!level.empty()) return false;
        return true;
    }
    size_t size() const {
        size_t n = 0;
        for (const auto& level : levels_) n += level.size();
        return n;
    }
    void trace(gc::Tracer& t) const {
        for (const auto& level : levels_)
            for (const auto& a : level) a.trace(t);
    }

private:
    std::array<std::deque<QueuedAction<A>>, ACTION_PRIORITY_COUNT> levels_;
};

// The script engine's side of `drain_action_queue`: one operation per kind of entry.
// `stop_on_unload` tells whether the run stops once the clip is unloaded (true for
// frame and event actions, false for initialisation and construction).
template <class A>
class ActionDispatch {
public:
    using Types = ActionTypes<A>;
    using Clip = typename A::Clip;
    virtual ~ActionDispatch() = default;
    virtual void run_initialize(UpdateContext& context, Clip clip, typename Types::Initialize& action,
                                bool stop_on_unload) = 0;
    virtual void run_construct(UpdateContext& context, Clip clip, typename Types::Construct& action,
                               bool stop_on_unload) = 0;
    virtual void run_normal(UpdateContext& context, Clip clip, typename Types::Normal& action,
                            bool stop_on_unload) = 0;
    virtual void run_method(UpdateContext& context, Clip clip, typename Types::Method& action) = 0;
    virtual void run_notify_listeners(UpdateContext& context, Clip clip,
                                      typename Types::NotifyListeners& action) = 0;
};

// Runs queued actions until the queue is empty (actions may queue more), dropping
// the entries whose clip may no longer run them.
template <class A>
void drain_action_queue(UpdateContext& context, BasicActionQueue<A>& queue, ActionDispatch<A>& dispatch) {
    using Types = ActionTypes<A>;
    while (auto entry = queue.pop_action()) {
        if (!entry->may_run()) continue;
        auto& clip = entry->clip;
        std::visit(
            [&](auto& action) {
                using T = std::decay_t<decltype(action)>;
                if constexpr (std::is_same_v<T, typename Types::Initialize>)
                    dispatch.run_initialize(context, clip, action, false);
                else if constexpr (std::is_same_v<T, typename Types::Construct>)
                    dispatch.run_construct(context, clip, action, false);
                else if constexpr (std::is_same_v<T, typename Types::Normal>)
                    dispatch.run_normal(context, clip, action, true);
                else if constexpr (std::is_same_v<T, typename Types::Method>)
                    dispatch.run_method(context, clip, action);
                else
                    dispatch.run_notify_listeners(context, clip, action);
            },
            entry->action);
    }
}

template <class A>
template <class F>
void QueuedAction<A>::for_each_handle(F&& f) const {
    using Types = ActionTypes<A>;
    using Body = gc::HandleTraits<typename A::ActionBody>;
    using Obj = gc::HandleTraits<typename A::Object>;
    using Val = gc::HandleTraits<typename A::Value>;
    using Str = gc::HandleTraits<common::AvmString>;
    f(gc::HandleTraits<typename A::Clip>{}, clip);
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, typename Types::Initialize>) {
                f(Body{}, a.body);
            } else if constexpr (std::is_same_v<T, typename Types::Construct>) {
                if (a.constructor) f(Obj{}, *a.constructor);
                for (const auto& b : a.bodies) f(Body{}, b);
            } else if constexpr (std::is_same_v<T, typename Types::Normal>) {
                f(Body{}, a.body);
            } else if constexpr (std::is_same_v<T, typename Types::Method>) {
                f(Obj{}, a.object);
                f(Str{}, a.name);
                for (const auto& v : a.args) f(Val{}, v);
            } else {
                f(Str{}, a.broadcaster);
                f(Str{}, a.method);
                for (const auto& v : a.args) f(Val{}, v);
            }
        },
        action);
}

template <class A>
void QueuedAction<A>::trace(gc::Tracer& t) const {
    for_each_handle([&](auto traits, const auto& h) { decltype(traits)::trace(t, h); });
}

template <class A>
void QueuedAction<A>::barrier(gc::Mutation& mc) const {
    for_each_handle([&](auto traits, const auto& h) { decltype(traits)::barrier(mc, h); });
}

}  // namespace vindle
