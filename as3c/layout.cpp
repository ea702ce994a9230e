// Trait layout as the loader computes it (slot ids after the inherited ones,
// dense dispatch ids with overrides keeping theirs), and the override and
// inheritance rules the loader enforces when it validates a class.

#include <fmt/format.h>

#include "as3c/assembler.hpp"

namespace vindle::as3c {

using model::ClassRec;
using model::Def;
using model::DefKind;
using model::TraitEntry;
using model::TraitMap;

namespace {

// These kinds take slot ids, while methods and accessors take dispatch ids. The two counters run
// independently.
bool layout_is_slot(DefKind k) {
    return k == DefKind::Slot || k == DefKind::Const || k == DefKind::Namespace;
}

// The separator keeps the two parts apart: without it, name "ab" with key "c" and name "a" with
// key "bc" would give the same text. Equal names in different namespaces therefore get separate
// entries.
std::string layout_key(const Def& d) { return d.name + '\x1f' + d.ns_key; }

std::string_view layout_kind_name(DefKind k) {
    switch (k) {
        case DefKind::Slot: return "variable";
        case DefKind::Const: return "constant";
        case DefKind::Method: return "method";
        case DefKind::Getter: return "getter";
        case DefKind::Setter: return "setter";
        case DefKind::Namespace: return "namespace";
    }
    return "trait";
}

// Two definitions of one name in one class: a getter and a setter pair up,
// anything else is a duplicate.
void layout_check_duplicates(Assembler& a, const ClassRec& c, const std::vector<Def>& defs) {
    std::map<std::string, std::vector<DefKind>> seen;
    for (const Def& d : defs) {
        auto& kinds = seen[layout_key(d)];
        // A definition has to pair with all the earlier ones of its key. Getter then setter
        // passes, but a third definition, say another getter, clashes with the first getter. The
        // break limits this to one error per definition.
        for (DefKind k : kinds) {
            bool pair = (k == DefKind::Getter && d.kind == DefKind::Setter) ||
                        (k == DefKind::Setter && d.kind == DefKind::Getter);
            if (!pair) {
                a.error(d.member->pos, fmt::format("{} \"{}\" of {} is declared twice",
                                                   layout_kind_name(d.kind), d.name, c.qualified));
                break;
            }
        }
        kinds.push_back(d.kind);
    }
}

// Lays out one side of a class over the map of its base; reports conflicts
// that would make the loader fail (a slot id already taken) or stop (an
// accessor or method over an inherited slot).
void layout_side(Assembler& a, ClassRec& c, std::vector<Def>& defs, TraitMap& map, uint32_t& slots,
                 uint32_t& disps, int owner) {
    // Kept for the message below, since the counter itself moves on with each slot.
    uint32_t base_slots = slots;
    for (Def& d : defs) {
        std::string key = layout_key(d);
        auto it = map.find(key);
        // An entry made by this same class, such as the other half of an accessor pair, is in the
        // map too but is not inherited. The owner tells them apart.
        bool inherited = it != map.end() && it->second.owner != owner;
        if (layout_is_slot(d.kind)) {
            // Slot ids count from 1: after 3 inherited slots the first own one gets 4, and its map
            // entry holds the zero-based 3. A [Slot] assertion is compared with the result and
            // does not influence it.
            d.slot_id = ++slots;
            if (d.slot_assert && *d.slot_assert != d.slot_id)
                a.error(d.slot_assert_pos,
                        fmt::format("[Slot({})] on \"{}\" of {}: its slot id is {} ({} inherited "
                                    "slots, then the class's own in declaration order)",
                                    *d.slot_assert, d.name, c.qualified, d.slot_id, base_slots));
            if (inherited)
                a.error(d.member->pos,
                        fmt::format("{} \"{}\" of {} conflicts with the inherited {} of that name",
                                    layout_kind_name(d.kind), d.name, c.qualified,
                                    it->second.kind == TraitEntry::Kind::Slot ? "slot" : "method"));
            // Replaces the entry even after a conflict, so the layout continues and later
            // definitions can still be checked.
            map[key] = {TraitEntry::Kind::Slot, d.slot_id - 1, std::nullopt, std::nullopt, owner};
            continue;
        }
        if (it == map.end()) {
            TraitEntry e;
            e.owner = owner;
            // Dispatch ids count from 0, so with 5 inherited ones the first new method gets 5. A
            // name not seen before takes a fresh id whether or not it is marked override;
            // check_overrides judges the mark.
            if (d.kind == DefKind::Method) {
                e.kind = TraitEntry::Kind::Method;
                e.id = d.disp_id = disps++;
            } else {
                // A getter and a setter share one Virtual entry with an id for each half. The
                // first to appear fills its own half and leaves the other empty.
                e.kind = TraitEntry::Kind::Virtual;
                d.disp_id = disps++;
                (d.kind == DefKind::Getter ? e.getter : e.setter) = d.disp_id;
            }
            map[key] = e;
            continue;
        }
        // The name is already known, from a base or from this class. A method over a method reuses
        // its id, which is what makes calls through the base's id reach the override.
        TraitEntry& e = it->second;
        bool clash = false;
        if (d.kind == DefKind::Method) {
            if (e.kind == TraitEntry::Kind::Method)
                d.disp_id = e.id;
            else
                clash = true;
        } else if (e.kind == TraitEntry::Kind::Virtual) {
            // The halves are handled separately. If the base has a getter with id 4 and no setter,
            // and the next free id is 6, a class defining both gives its getter 4 and its setter
            // 6, and the counter moves to 7.
            auto& slot = d.kind == DefKind::Getter ? e.getter : e.setter;
            if (slot) {
                d.disp_id = *slot;
            } else {
                d.disp_id = disps++;
                slot = d.disp_id;
            }
        } else {
            clash = true;
        }
        if (clash)
            a.error(d.member->pos,
                    fmt::format("{} \"{}\" of {} conflicts with the inherited {} of that name",
                                layout_kind_name(d.kind), d.name, c.qualified,
                                e.kind == TraitEntry::Kind::Slot ? "slot" : "trait of another kind"));
        // The entry now belongs to this class, so further definitions of the name here are no
        // longer taken for inherited conflicts; layout_check_duplicates has already looked at
        // those.
        e.owner = owner;
    }
}

}  // namespace

// Works through classes_ in order and copies the finished map and counters of the base, so a base
// must stand before the classes that extend it. Duplicates are checked first, within each side on
// its own.
void Assembler::lay_out_classes() {
    for (ClassRec& c : classes_) {
        layout_check_duplicates(*this, c, c.inst);
        layout_check_duplicates(*this, c, c.stat);
        TraitMap map;
        uint32_t slots = 0, disps = 0;
        // Interfaces and classes without a base start with an empty map and both counters at 0.
        if (c.super >= 0 && !c.is_interface) {
            const ClassRec& s = classes_[static_cast<size_t>(c.super)];
            map = s.inst_map;
            slots = s.inst_slots;
            disps = s.inst_disps;
        }
        layout_side(*this, c, c.inst, map, slots, disps, static_cast<int>(c.index));
        c.inst_map = std::move(map);
        c.inst_slots = slots;
        c.inst_disps = disps;
    }
    // Class sides extend the instance side of Class.
    const ClassRec& class_class = classes_[1];
    TraitMap class_map = class_class.inst_map;
    for (ClassRec& c : classes_) {
        // Each class gets a fresh copy, so the static members of one class do not show up in
        // another, not even in its subclasses. The map is dropped after use; the ids stay in the
        // definitions and the slot count in the class.
        TraitMap map = class_map;
        uint32_t slots = class_class.inst_slots, disps = class_class.inst_disps;
        layout_side(*this, c, c.stat, map, slots, disps, static_cast<int>(c.index));
        c.stat_slots = slots;
    }
}

// Checks the links to base and interfaces first, then looks for the definition that each method or
// accessor overrides. Problems are reported and the loop goes on, so one run can list several.
void Assembler::check_overrides() {
    for (ClassRec& c : classes_) {
        if (c.super >= 0 && !c.is_interface) {
            const ClassRec& s = classes_[static_cast<size_t>(c.super)];
            if (s.is_final)
                error(c.def->pos,
                      fmt::format("class {} cannot extend the final class {} (the loader refuses it "
                                  "with VerifyError 1103)",
                                  c.qualified, s.qualified));
            if (s.is_interface)
                error(c.def->pos, fmt::format("class {} cannot extend the interface {} (VerifyError 1110)",
                                              c.qualified, s.qualified));
        }
        for (int i : c.interfaces) {
            const ClassRec& j = classes_[static_cast<size_t>(i)];
            if (!j.is_interface)
                error(c.def->pos,
                      fmt::format("{} cannot implement {}, which is not an interface (VerifyError 1111)",
                                  c.qualified, j.qualified));
        }
        // The correspondence search of the loader's class validation, for
        // both sides: the class side's base is the instance side of Class.
        for (int side = 0; side < 2; ++side) {
            std::vector<Def>& defs = side == 0 ? c.inst : c.stat;
            std::vector<int> chain;
            if (side == 0) {
                if (c.is_interface) continue;
                // Lists the bases from nearest to farthest, without the class itself, so the
                // nearest match wins. Interfaces skip this side, but their class side is still
                // checked.
                for (int p = c.super; p >= 0; p = classes_[static_cast<size_t>(p)].super) chain.push_back(p);
            } else {
                // The class side starts at Class and not at the superclass. A static method with
                // the same name as one in the superclass is therefore no override and must not be
                // marked as one.
                for (int p = 1; p >= 0; p = classes_[static_cast<size_t>(p)].super) chain.push_back(p);
            }
            model::Scope own_scope = class_scope(static_cast<int>(c.index), side == 1);
            for (const Def& t : defs) {
                const Def* found = nullptr;
                const ClassRec* found_in = nullptr;
                for (int p : chain) {
                    const ClassRec& s = classes_[static_cast<size_t>(p)];
                    for (const Def& u : s.inst) {
                        // The namespace key must match too, so an equal name in another namespace
                        // is passed over and the search continues up the chain.
                        if (u.name != t.name || u.ns_key != t.ns_key) continue;
                        // A getter and a setter of one name are two halves of one property.
                        if ((t.kind == DefKind::Getter && u.kind == DefKind::Setter) ||
                            (t.kind == DefKind::Setter && u.kind == DefKind::Getter))
                            continue;
                        found = &u;
                        break;
                    }
                    if (found) {
                        found_in = &s;
                        break;
                    }
                }
                // Slots have no override rules here; layout_side already reports their conflicts
                // with inherited names.
                if (layout_is_slot(t.kind)) continue;
                if (!found) {
                    if (t.is_override)
                        error(t.member->pos,
                              fmt::format("\"{}\" of {} is marked override but overrides nothing "
                                          "(VerifyError 1053)",
                                          t.name, c.qualified));
                    continue;
                }
                // The tests run from coarse to fine, and each failure skips the rest, so a
                // definition gets at most one of these errors. A method over a getter, for
                // instance, stops here and its return type is not compared.
                if (found->kind != t.kind) {
                    error(t.member->pos,
                          fmt::format("{} \"{}\" of {} overrides the {} of {} (VerifyError 1053)",
                                      layout_kind_name(t.kind), t.name, c.qualified,
                                      layout_kind_name(found->kind), found_in->qualified));
                    continue;
                }
                if (found->is_final) {
                    error(t.member->pos,
                          fmt::format("\"{}\" of {} overrides the final {} of {} (VerifyError 1053)", t.name,
                                      c.qualified, layout_kind_name(found->kind), found_in->qualified));
                    continue;
                }
                if (!t.is_override) {
                    error(t.member->pos, fmt::format("\"{}\" of {} hides the {} of {}: mark it override "
                                                     "(VerifyError 1053)",
                                                     t.name, c.qualified, layout_kind_name(found->kind),
                                                     found_in->qualified));
                    continue;
                }
                // A setter, or a member without a function, counts as having no return type, so
                // nothing its signature declares can cause a mismatch. Parameters are not
                // compared.
                auto ret = [](const Def& d) -> std::optional<ast::TypeRef> {
                    if (d.kind == DefKind::Setter || !d.member->function) return std::nullopt;
                    return d.member->function->signature.return_type;
                };
                // Each type is resolved in the scope of the class that declares it, because the
                // same short name can mean different classes in two packages. The resolved keys
                // are compared, not the source text. The base is resolved on its instance side
                // even for statics, since their chain consists of instance definitions.
                std::string mine = resolved_type_key(ret(t), own_scope);
                std::string theirs =
                    resolved_type_key(ret(*found), class_scope(static_cast<int>(found_in->index), false));
                if (mine != theirs)
                    error(t.member->pos,
                          fmt::format("\"{}\" of {} returns {} but the {} of {} it overrides returns "
                                      "{} (VerifyError 1053)",
                                      t.name, c.qualified, mine, layout_kind_name(found->kind),
                                      found_in->qualified, theirs));
            }
        }
    }
}

}  // namespace vindle::as3c
