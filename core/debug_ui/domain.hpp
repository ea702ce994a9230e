#pragma once
// The tree of AS3 application domains: each domain a collapsible node with its
// live child domains and then its classes, sorted by name and narrowed by the
// search text. The "Domain List" window starts the tree at the class library's
// domain; a domain's own button opens a "Domain 0x…" window of the tree from
// that domain.

#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/debug_ui/message.hpp"

namespace vindle::debug_ui {

// The domain's live children, in creation order; dead ones are dropped from
// the domain's list.
std::vector<gc::Gc<vindle::avm2::DomainData>> live_child_domains(gc::Mutation& mc,
                                                                 gc::Gc<vindle::avm2::DomainData> domain);

// One class of a domain as the tree lists it: its position in the sorted list
// (hidden classes count too) and its qualified name.
struct ClassEntry {
    size_t position = 0;
    std::string local_name;  // the name the domain defines it under
    std::string text;
    gc::Gc<vindle::avm2::ClassData> cls;
};
// The classes of `domain` sorted stably by local name (code unit by code
// unit), those whose qualified name contains `lowered_search` (ASCII case folded).
std::vector<ClassEntry> class_entries(gc::Gc<vindle::avm2::DomainData> domain,
                                      std::string_view lowered_search);

struct DomainListWindow {
    std::string search;
    // The window's body: the search field and the tree from `top`.
    void show(UpdateContext& context, gc::Gc<vindle::avm2::DomainData> top, Messages& messages);
    static void show_domain(UpdateContext& context, gc::Gc<vindle::avm2::DomainData> domain,
                            Messages& messages, std::string_view search, uint32_t depth);
};

// The title of a domain's own window and its node's button.
std::string domain_label(gc::Gc<vindle::avm2::DomainData> domain);

}  // namespace vindle::debug_ui
