/*
 * Draws nested domain nodes by recursion: show lowers the search text once per frame and
 * show_domain passes it down, while each open node gathers its live children and matching classes
 * afresh. The only state the window holds itself is the search text; ImGui remembers which nodes
 * are open under the pushed IDs. Clicks queue open messages that carry handles. The search narrows
 * classes only, so a domain stays listed even when none of its classes match.
 */
#include "core/debug_ui/domain.hpp"

#include <imgui/imgui.h>

#include <algorithm>

#include "core/debug_ui/names.hpp"
#include "core/debug_ui/recorder.hpp"

namespace vindle::debug_ui {

std::string domain_label(gc::Gc<vindle::avm2::DomainData> domain) {
    return "Domain " + pointer_text(domain.get());
}

std::vector<gc::Gc<vindle::avm2::DomainData>> live_child_domains(gc::Mutation& mc,
                                                                 gc::Gc<vindle::avm2::DomainData> domain) {
    std::vector<gc::Gc<vindle::avm2::DomainData>> live;
    auto& children = domain->children;
    // Pruning and collecting share one pass: a child that upgrades stays in the list and is
    // returned, and one that does not is erased.
    std::erase_if(children, [&](const gc::WeakMember<vindle::avm2::DomainData>& c) {
        auto d = c.upgrade(mc);
        if (d) live.push_back(d);
        return !d;
    });
    mc.write_barrier(domain);
    return live;
}

std::vector<ClassEntry> class_entries(gc::Gc<vindle::avm2::DomainData> domain,
                                      std::string_view lowered_search) {
    struct Item {
        common::AvmString local;
        gc::Gc<vindle::avm2::ClassData> cls;
    };
    std::vector<Item> items;
    for (const auto& [name, entries] : domain->classes)
        for (const auto& [ns, cls] : entries) items.push_back(Item{name, cls});
    // When one name is a prefix of the other, the shorter goes first, so "ab" precedes "abc".
    // Equal local names from different namespaces keep the order the map gave them.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        const wstr::WStr x = a.local.as_wstr(), y = b.local.as_wstr();
        const size_t n = std::min(x.len(), y.len());
        for (size_t i = 0; i < n; ++i)
            if (x[i] != y[i]) return x[i] < y[i];
        return x.len() < y.len();
    });
    std::vector<ClassEntry> out;
    // k counts before filtering: if the third of three classes is the only match, its position is
    // still 2, so the button ID made from it survives a change of search.
    for (size_t k = 0; k < items.size(); ++k) {
        std::string text = items[k].cls->name.err_message_utf8();
        if (matches_search(text, lowered_search))
            out.push_back(ClassEntry{k, items[k].local.to_utf8(), std::move(text), items[k].cls});
    }
    return out;
}

void DomainListWindow::show(UpdateContext& context, gc::Gc<vindle::avm2::DomainData> top,
                            Messages& messages) {
    char buf[256] = {};
    // copy adds no terminator; the zeroed buffer and the 255-byte limit provide it.
    search.copy(buf, sizeof buf - 1);
    if (ImGui::InputTextWithHint("##search", "Search", buf, sizeof buf)) search = buf;
    ImGui::Dummy(ImVec2(0, 10));
    const std::string lowered = ascii_lower(search);
    if (ImGui::BeginChild("domains", ImVec2(0, 0), false)) {
        if (top) show_domain(context, top, messages, lowered, 0);
    }
    // EndChild is due even when BeginChild returns false, whereas TreePop is due only for an open
    // node.
    ImGui::EndChild();
}

void DomainListWindow::show_domain(UpdateContext& context, gc::Gc<vindle::avm2::DomainData> domain,
                                   Messages& messages, std::string_view search, uint32_t depth) {
    const std::string salt = "domain_" + std::to_string(depth) + "_" + pointer_text(domain.get());
    ImGui::PushID(salt.c_str());
    const bool node_open = ImGui::TreeNodeEx("##node", ImGuiTreeNodeFlags_AllowItemOverlap);
    ImGui::SameLine();
    if (ImGui::Button(domain_label(domain).c_str()))
        messages.push_back(Message::open(DomainHandle(context.gc(), domain)));
    if (depth == 0) record_item("Domain");
    if (node_open) {
        const auto children = live_child_domains(context.gc(), domain);
        for (size_t i = 0; i < children.size(); ++i) {
            ImGui::PushID(("child_domain_" + std::to_string(depth) + "_" + std::to_string(i)).c_str());
            show_domain(context, children[i], messages, search, depth + 1);
            ImGui::PopID();
        }
        for (const ClassEntry& e : class_entries(domain, search)) {
            ImGui::PushID(("class_" + std::to_string(e.position)).c_str());
            if (ImGui::Button(("Class " + e.text).c_str()))
                messages.push_back(Message::open(ClassHandle(context.gc(), e.cls)));
            ImGui::PopID();
        }
        ImGui::TreePop();
    }
    ImGui::PopID();
}

}  // namespace vindle::debug_ui
