#pragma once
// Frame labels and scenes of a clip: the frame of a label (gotos and the button
// frames "_up", "_over", "_down"), the first frame of a scene, whether a label
// lies within a scene, the scenes, and the labels of a frame range. They read the
// clip's definition and change nothing.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/display_object/movie_clip.hpp"
#include "wstr/wstr.hpp"

namespace vindle::display_object {

// AVM2 movies look labels up as given; AVM1 movies ignore the case of A to Z
// (their FrameLabel labels are stored lower-cased).
std::optional<uint16_t> frame_label_to_number(const MovieClip& clip, wstr::WStr label);
// The first frame of the scene of that exact name.
std::optional<uint16_t> scene_label_to_number(const MovieClip& clip, wstr::WStr name);
// Whether `label` names a frame from the start of `scene` up to (not including)
// the start of the next scene, or up to the end of the clip.
bool frame_exists_within_scene(const MovieClip& clip, wstr::WStr label, wstr::WStr scene);
// Copies of the scenes, sorted by their first frame.
std::vector<Scene> scenes(const MovieClip& clip);
// The labels of the frames `from` <= frame < `to`, sorted by frame (a `to` of
// 65,536 reaches the last possible frame).
std::vector<std::pair<wstr::WString, uint16_t>> labels_in_range(const MovieClip& clip, uint16_t from,
                                                                uint32_t to);

}  // namespace vindle::display_object
