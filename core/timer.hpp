#pragma once
// Script timers (setInterval/setTimeout, flash.utils.Timer), ordered by due time.
//
// The player's clock is the sum of the elapsed times given to `update`, in
// microseconds. A timer with a delay of 16 ms or less (zero and negative
// included) runs every 16,666 us, any other every delay x 1000 us; its first run
// is due at now + interval. Timers due at the same time run in the order they
// were added. An interval timer that fell behind runs once per update, then is
// due again one interval after its previous due time, but never before the
// current time: a long pause does not make it catch up with a burst.
//
// While due timers run, timers added by their callbacks wait in a side list and
// join the ordered list afterwards, so they cannot run in the same update.
// `Callback` is the engines' callback type (an AVM1 function or method, or an
// AS3 closure and its owner); this queue only stores and hands it back. The owner
// of an AS3 timer (its Timer object and the movie that started it) travels in the
// callback, so set_delay keeps it with the id and the one-shot flag.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "gc/handle.hpp"

namespace vindle {

template <class Callback>
class TimerQueue {
public:
    struct Timer {
        int32_t id;
        Callback callback;
        int64_t interval_us;
        int64_t due_us;
        bool one_shot;
    };

    static int64_t interval_for(int32_t delay_ms) {
        return delay_ms <= 16 ? 16'666 : int64_t{delay_ms} * 1000;
    }

    // Adds a timer and gives its id: one above the last id given, from 1.
    int32_t add_timer(Callback callback, int32_t delay_ms, bool one_shot) {
        const int32_t id = ++last_id_;
        const int64_t interval = interval_for(delay_ms);
        Timer t{id, std::move(callback), interval, now_us_ + interval, one_shot};
        if (running_)
            side_.push_back(std::move(t));
        else
            insert_ordered(std::move(t));
        return id;
    }

    // Removes the timer from both lists (and stops the one now running from
    // repeating); whether one was removed.
    bool remove(int32_t id) {
        const bool in_ordered = erase_from(ordered_, id);
        const bool in_side = erase_from(side_, id);
        bool removed = in_ordered || in_side;
        if (firing_ && firing_->id == id && !firing_removed_) {
            firing_removed_ = true;
            removed = true;
        }
        return removed;
    }

    // Changes a timer's interval and makes it due one new interval from now. An
    // unknown id is ignored.
    void set_delay(int32_t id, int32_t delay_ms) {
        const int64_t interval = interval_for(delay_ms);
        for (auto& t : side_)
            if (t.id == id) t.interval_us = interval, t.due_us = now_us_ + interval;
        if (firing_ && firing_->id == id) {
            firing_->interval_us = interval;
            firing_due_override_ = now_us_ + interval;
        }
        auto it = std::find_if(ordered_.begin(), ordered_.end(), [id](const Timer& t) { return t.id == id; });
        if (it != ordered_.end()) {
            Timer t = std::move(*it);
            ordered_.erase(it);
            t.interval_us = interval;
            t.due_us = now_us_ + interval;
            insert_ordered(std::move(t));
        }
    }

    // Whether a timer with this id is still kept (the one now running counts
    // until it is removed).
    bool contains(int32_t id) const {
        auto has = [id](const std::vector<Timer>& list) {
            return std::any_of(list.begin(), list.end(), [id](const Timer& t) { return t.id == id; });
        };
        if (firing_ && firing_->id == id) return !firing_removed_;
        return has(ordered_) || has(side_);
    }

    // Removes every timer whose callback `pred` accepts from both lists (and
    // stops the one now running from repeating); their callbacks, in the order
    // of the lists.
    template <class Pred>
    std::vector<Callback> remove_if(Pred&& pred) {
        std::vector<Callback> removed;
        auto take = [&](std::vector<Timer>& list) {
            std::erase_if(list, [&](Timer& t) {
                if (!pred(std::as_const(t.callback))) return false;
                removed.push_back(t.callback);
                return true;
            });
        };
        take(ordered_);
        take(side_);
        if (firing_ && !firing_removed_ && pred(std::as_const(firing_->callback))) {
            firing_removed_ = true;
            removed.push_back(firing_->callback);
        }
        return removed;
    }

    // Drops every timer (the root movie was replaced).
    void remove_all() {
        ordered_.clear();
        side_.clear();
        if (firing_) firing_removed_ = true;
    }

    // Milliseconds until the next timer is due (0 when one is overdue), or nothing.
    std::optional<double> time_until_next_timer() const {
        if (ordered_.empty()) return std::nullopt;
        return std::max<int64_t>(0, ordered_.front().due_us - now_us_) / 1000.0;
    }

    bool empty() const { return ordered_.empty() && side_.empty(); }
    // Traces every stored callback (needs gc::HandleTraits<Callback>).
    void trace(gc::Tracer& t) const {
        for (const Timer& timer : ordered_) gc::HandleTraits<Callback>::trace(t, timer.callback);
        for (const Timer& timer : side_) gc::HandleTraits<Callback>::trace(t, timer.callback);
        if (firing_) gc::HandleTraits<Callback>::trace(t, firing_->callback);
    }
    size_t size() const { return ordered_.size() + side_.size(); }
    int64_t now_us() const { return now_us_; }

    // Advances the clock and runs every due timer. `fire(Callback&, int32_t id)`
    // runs one callback and returns true when the timer must be removed (an AS3
    // callback that answered true); one-shot timers go after one run anyway.
    template <class Fire>
    void update(double elapsed_ms, Fire&& fire) {
        now_us_ += static_cast<int64_t>(elapsed_ms * 1000.0);
        running_ = true;
        // Each timer runs at most once per update: timers re-queued during this
        // update wait until the loop ends.
        std::vector<Timer> again;
        while (!ordered_.empty() && ordered_.front().due_us <= now_us_) {
            firing_.emplace(std::move(ordered_.front()));
            ordered_.erase(ordered_.begin());
            firing_removed_ = false;
            firing_due_override_.reset();
            const bool remove_now = fire(firing_->callback, firing_->id);
            if (!remove_now && !firing_removed_ && !firing_->one_shot) {
                Timer t = std::move(*firing_);
                t.due_us = firing_due_override_ ? *firing_due_override_
                                                : std::max(t.due_us + t.interval_us, now_us_);
                again.push_back(std::move(t));
            }
            firing_.reset();
        }
        running_ = false;
        for (auto& t : again) insert_ordered(std::move(t));
        for (auto& t : side_) insert_ordered(std::move(t));
        side_.clear();
    }

private:
    void insert_ordered(Timer t) {
        // After every timer due at the same time or earlier: equal times keep
        // their order of arrival.
        auto at = std::upper_bound(ordered_.begin(), ordered_.end(), t.due_us,
                                   [](int64_t due, const Timer& o) { return due < o.due_us; });
        ordered_.insert(at, std::move(t));
    }
    static bool erase_from(std::vector<Timer>& list, int32_t id) {
        auto before = list.size();
        std::erase_if(list, [id](const Timer& t) { return t.id == id; });
        return list.size() != before;
    }

    std::vector<Timer> ordered_;
    std::vector<Timer> side_;
    std::optional<Timer> firing_;
    bool firing_removed_ = false;
    std::optional<int64_t> firing_due_override_;
    bool running_ = false;
    int64_t now_us_ = 0;
    int32_t last_id_ = 0;
};

}  // namespace vindle
