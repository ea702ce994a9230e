// Frame label and scene lookups over a clip's definition.

#include "core/timeline/labels.hpp"

#include <algorithm>
#include <limits>

#include "wstr/ops.hpp"

namespace vindle::display_object {

std::optional<uint16_t> frame_label_to_number(const MovieClip& clip, wstr::WStr label) {
    const MovieClipShared& shared = *clip.shared();
    // The key must match the stored form: for an AVM1 clip "Idle" is looked up as "idle", for an
    // AVM2 clip it stays "Idle".
    const wstr::WString key = clip.is_avm2() ? wstr::WString(label) : wstr::str_to_ascii_lowercase(label);
    auto it = shared.frame_labels.find(key);
    if (it == shared.frame_labels.end()) return std::nullopt;
    return it->second;
}

std::optional<uint16_t> scene_label_to_number(const MovieClip& clip, wstr::WStr name) {
    const MovieClipShared& shared = *clip.shared();
    auto it = shared.scene_labels.find(wstr::WString(name));
    if (it == shared.scene_labels.end()) return std::nullopt;
    return it->second.start;
}

bool frame_exists_within_scene(const MovieClip& clip, wstr::WStr label, wstr::WStr scene) {
    const auto start = scene_label_to_number(clip, scene);
    const auto frame = frame_label_to_number(clip, label);
    if (!start || !frame || *frame < *start) return false;
    // Kept in 32 bits, since 65,535 frames plus 1 does not fit in 16. The loop does not count on
    // the stored scenes being in order, so it takes the smallest start above this one. With starts
    // 1, 10 and 20 in 30 frames, the scene at 10 ends at min(31, 20) = 20: a label on frame 19 is
    // inside, one on 20 is not.
    uint32_t end = uint32_t{clip.total_frames()} + 1;
    for (const Scene& s : clip.shared()->scenes)
        if (s.start > *start) end = std::min<uint32_t>(end, s.start);
    return *frame < end;
}

std::vector<Scene> scenes(const MovieClip& clip) {
    std::vector<Scene> out = clip.shared()->scenes;
    // The stable sort keeps scenes with the same start in their stored order.
    std::stable_sort(out.begin(), out.end(),
                     [](const Scene& a, const Scene& b) { return a.start < b.start; });
    return out;
}

std::vector<std::pair<wstr::WString, uint16_t>> labels_in_range(const MovieClip& clip, uint16_t from,
                                                                uint32_t to) {
    std::vector<std::pair<wstr::WString, uint16_t>> out;
    for (const auto& [frame, label] : clip.shared()->frame_label_list)
        if (from <= frame && frame < to) out.emplace_back(label, frame);
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    return out;
}

}  // namespace vindle::display_object
