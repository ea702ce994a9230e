// Frame label and scene lookups: case rules of the two engines, scene ranges,
// the sorted scene list and label ranges, over movies whose labels come from
// FrameLabel tags and from the scene data tag.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/timeline/test_util.hpp"
#include "core/timeline/labels.hpp"

namespace vindle {
namespace {

using namespace tests;
using namespace timeline_test;
using namespace display_object;

// Takes UTF-8, so the tables below can hold plain string literals and be compared with the
// engine's own string type.
wstr::WString w(const char* s) { return wstr::WString::from_utf8(s); }

// Builds the scene data tag: the scene list, then the label list, each with its count in front.
// Counts and offsets go out as one byte, which is a whole variable-length integer only below 128,
// so keep them under that. Offsets count from 0: offset 9 means frame 10.
Bytes labels_scenes_scene_tag(const std::vector<std::pair<uint8_t, std::string>>& scenes,
                              const std::vector<std::pair<uint8_t, std::string>>& labels) {
    SwfBuilder s;
    s.u8(static_cast<uint8_t>(scenes.size()));
    for (const auto& [offset, name] : scenes) s.u8(offset).str(name);
    s.u8(static_cast<uint8_t>(labels.size()));
    for (const auto& [offset, name] : labels) s.u8(offset).str(name);
    return tag(tag_codes::DEFINE_SCENE_AND_FRAME_LABEL_DATA, s.take());
}

// Frames 1..n; FrameLabel tags on the given frames.
Bytes labelled(uint8_t version, bool as3, uint16_t frames,
               const std::vector<std::pair<uint16_t, std::string>>& labels, const Bytes& head = {}) {
    // The attributes tag has to lead the movie, so the caller's extra tags follow it.
    Bytes tags = concat({as3 ? file_attributes(0x08) : Bytes{}, head});
    for (uint16_t f = 1; f <= frames; ++f) {
        // Labels may be given in any frame order, because each is written when its frame comes up.
        // Two labels on one frame keep their list order, and a label past the last frame is never
        // written.
        for (const auto& [frame, label] : labels)
            if (frame == f) tags = concat({tags, frame_label(label)});
        tags = concat({tags, show_frame()});
    }
    return swf_file_frames(version, frames, concat({tags, end_tag()}));
}

TEST(LabelsAndScenes, LabelCaseRulesOfTheTwoEngines) {
    struct Case {
        bool as3;
        const char* query;
        std::optional<uint16_t> frame;
    };
    // AVM1 lookups ignore case while AS3 lookups match exactly. "Intr" shows that a prefix is not
    // enough even where case is ignored.
    const Case cases[] = {
        {false, "Intro", 3},
        {false, "INTRO", 3},
        {false, "intro", 3},
        {false, "Intr", std::nullopt},
        {true, "Intro", 3},
        {true, "INTRO", std::nullopt},
        {true, "intro", std::nullopt},
        // The first definition of a label wins.
        {false, "again", 2},
        {true, "again", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.as3 ? "AS3 " : "AVM1 ") + c.query);
        with_env([&](Env& env) {
            auto root = env.load(labelled(10, c.as3, 4, {{2, "again"}, {3, "Intro"}, {4, "again"}}));
            EXPECT_EQ(frame_label_to_number(*root, w(c.query)), c.frame);
        });
    }
}

// The tag lists Second before First, so the order checked at the end has to come from sorting by
// start frame.
TEST(LabelsAndScenes, ScenesAndTheLabelsWithinThem) {
    // 20 frames, scenes from frames 1 and 10 (offsets 0 and 9), labels on 9, 10 and 20.
    const Bytes head =
        labels_scenes_scene_tag({{9, "Second"}, {0, "First"}}, {{8, "nine"}, {9, "ten"}, {19, "twenty"}});
    for (bool as3 : {false, true}) {
        SCOPED_TRACE(as3 ? "AS3" : "AVM1");
        with_env([&](Env& env) {
            auto root = env.load(labelled(10, as3, 20, {}, head));
            EXPECT_EQ(scene_label_to_number(*root, w("First")), 1);
            EXPECT_EQ(scene_label_to_number(*root, w("Second")), 10);
            // Scene names match by exact case in both engines, unlike labels, which ignore case
            // under AVM1.
            EXPECT_EQ(scene_label_to_number(*root, w("second")), std::nullopt);
            EXPECT_EQ(scene_label_to_number(*root, w("Third")), std::nullopt);
            struct In {
                const char* label;
                const char* scene;
                bool inside;
            };
            // Frames 9 and 10 sit on either side of the boundary: the last frame of First and the
            // first of Second. An unknown scene or label gives false.
            const In table[] = {
                {"nine", "First", true},    {"nine", "Second", false},   {"ten", "First", false},
                {"ten", "Second", true},    {"twenty", "Second", true},  {"twenty", "First", false},
                {"nine", "Missing", false}, {"missing", "First", false},
            };
            for (const In& t : table)
                EXPECT_EQ(frame_exists_within_scene(*root, w(t.label), w(t.scene)), t.inside)
                    << t.label << " in " << t.scene;
            auto list = scenes(*root);
            ASSERT_EQ(list.size(), 2u);
            EXPECT_EQ(list[0].name, w("First"));
            EXPECT_EQ(list[0].start, 1);
            // A scene runs up to the start of the next one: 10 - 1 = 9 frames.
            EXPECT_EQ(list[0].length, 9);
            EXPECT_EQ(list[1].name, w("Second"));
            EXPECT_EQ(list[1].start, 10);
            // The last scene runs to the end of the movie, both ends counted: 20 - 10 + 1 = 11
            // frames.
            EXPECT_EQ(list[1].length, 11);
        });
    }
}

TEST(LabelsAndScenes, LabelsInRange) {
    with_env([&](Env& env) {
        auto root = env.load(labelled(10, true, 5, {{4, "d"}, {2, "b"}, {4, "e"}, {1, "a"}}));
        // Joins the result into one string, so order, frame numbers and unexpected extra labels
        // are all checked by a single comparison.
        auto names = [](const std::vector<std::pair<wstr::WString, uint16_t>>& v) {
            std::string out;
            for (const auto& [label, frame] : v) out += fmt::format("{}@{} ", label.to_utf8(), frame);
            return out;
        };
        // The start is included and the end is not, so equal bounds give nothing even though frame
        // 1 has a label.
        EXPECT_EQ(names(labels_in_range(*root, 1, 1)), "");
        EXPECT_EQ(names(labels_in_range(*root, 2, 3)), "b@2 ");
        // Results come in frame order, and labels sharing a frame stay in the order they were
        // defined, d before e.
        EXPECT_EQ(names(labels_in_range(*root, 1, 6)), "a@1 b@2 d@4 e@4 ");
        // Frame 3 has no label and frame 4 is the excluded end.
        EXPECT_EQ(names(labels_in_range(*root, 3, 4)), "");
        EXPECT_EQ(names(labels_in_range(*root, 4, 65535)), "d@4 e@4 ");
    });
}

}  // namespace
}  // namespace vindle
