/*
 * Climbs from the object to the top, collecting the objects passed, then writes their names in
 * reverse so that the outermost comes first. The topmost object gives its depth and not its name;
 * a null object gives "_level0".
 */
#include "core/display_object/display_path.hpp"

#include <string>
#include <vector>

namespace vindle {

wstr::WString display_path(DisplayObject object) {
    std::vector<DisplayObject> chain;  // from the object up to, not including, the level
    int32_t level = 0;
    for (DisplayObject cur = object; cur;) {
        DisplayObject parent = cur->parent();
        if (!parent || parent->kind() == DisplayObjectKind::Stage) {
            level = cur->depth();
            break;
        }
        chain.push_back(cur);
        cur = parent;
    }
    wstr::WString text;
    text.push_str(wstr::WStr("_level"));
    for (char c : std::to_string(level)) text.push(static_cast<uint16_t>(static_cast<unsigned char>(c)));
    for (size_t i = chain.size(); i > 0; --i) {
        text.push('.');
        if (auto name = chain[i - 1]->name()) text.push_str(name->as_wstr());
    }
    return text;
}

}  // namespace vindle
