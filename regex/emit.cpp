/*
 * Turns the expression tree into a flat instruction vector, using an explicit work stack in place
 * of recursion. Visiting a compound node pushes its children, and where code must follow them, a
 * closing item too; the stack is last in, first out, so the closing item is pushed first and runs
 * once the children's code is complete. Forward targets are unknown until then, so such items
 * carry the index of the instruction to patch. The entry function also computes the start
 * predicate, records the loop count and gathers group names in a separate recursive pass.
 */
#include "regex/emit.hpp"

#include <functional>

#include "regex/regex.hpp"

namespace vindle::regex {
namespace {

// A pending step. `at` is the group number for GroupEnd, but for AltMiddle and the other closing
// kinds it is the index of an instruction already appended. An index stays valid when the vector
// grows, which a pointer would not.
struct WorkItem {
    enum Kind : uint8_t { EmitNode, AltMiddle, AltEnd, LoopEnd, LookEnd, GroupEnd } kind;
    const Node* node = nullptr;  // EmitNode: the node; AltMiddle: the right branch
    uint32_t at = 0;             // index of the instruction to patch, or the group
    bool in_lookbehind = false;
};

class Emitter {
public:
    explicit Emitter(Regex& out) : out_(out) {}

    void run(const Node& root) {
        stack_.push_back({WorkItem::EmitNode, &root, 0, false});
        while (!stack_.empty()) {
            WorkItem item = stack_.back();
            stack_.pop_back();
            switch (item.kind) {
                case WorkItem::EmitNode: emit_node(*item.node, item.in_lookbehind); break;
                // Runs once the left branch is out. The layout is Alt, left, Jump, right: Alt's
                // target is the start of the right branch, and the Jump's target waits for AltEnd.
                // With Alt at 0 and one-instruction branches, Jump lands at 2, Alt targets 3 and
                // Jump targets 4.
                case WorkItem::AltMiddle: {
                    uint32_t j = append(InsnKind::Jump);
                    out_.insns[item.at].target = j + 1;
                    stack_.push_back({WorkItem::AltEnd, nullptr, j, item.in_lookbehind});
                    stack_.push_back({WorkItem::EmitNode, item.node, 0, item.in_lookbehind});
                    break;
                }
                case WorkItem::AltEnd: out_.insns[item.at].target = size(); break;
                // LoopAgain points back at the EnterLoop, whose exit is the slot just past
                // LoopAgain, so size() must be read after the append.
                case WorkItem::LoopEnd: {
                    uint32_t again = append(InsnKind::LoopAgain);
                    out_.insns[again].target = item.at;
                    out_.insns[item.at].target = size();
                    break;
                }
                // Goal closes the body's own code, so the continuation is the index after it.
                case WorkItem::LookEnd:
                    append(InsnKind::Goal);
                    out_.insns[item.at].target = size();
                    break;
                case WorkItem::GroupEnd: {
                    uint32_t e = append(InsnKind::EndCaptureGroup);
                    out_.insns[e].group = static_cast<uint16_t>(item.at);
                    break;
                }
            }
        }
    }

    uint32_t loops = 0;

private:
    Regex& out_;
    std::vector<WorkItem> stack_;

    uint32_t size() const { return static_cast<uint32_t>(out_.insns.size()); }
    uint32_t append(InsnKind k) {
        Insn in;
        in.kind = k;
        out_.insns.push_back(in);
        return size() - 1;
    }

    void emit_byte_chunk(const std::vector<uint8_t>& bytes, size_t from, size_t len) {
        // Relies on ByteSeq1 to ByteSeq16 being consecutive enum values: len 3 gives ByteSeq1 + 2.
        // `len` must be 1 to 16, which also keeps the copy inside the bytes array.
        uint32_t i = append(static_cast<InsnKind>(static_cast<uint32_t>(InsnKind::ByteSeq1) + len - 1));
        for (size_t k = 0; k < len; ++k) out_.insns[i].bytes[k] = bytes[from + k];
    }

    void emit_node(const Node& n, bool in_lb) {
        switch (n.kind) {
            case NodeKind::Empty: break;
            case NodeKind::Goal: append(InsnKind::Goal); break;
            case NodeKind::Char: {
                uint32_t i = append(n.icase ? InsnKind::CharICase : InsnKind::Char);
                out_.insns[i].value = n.c;
                break;
            }
            case NodeKind::ByteSeq: {
                size_t len = n.bytes.size();
                if (len == 0) break;
                // Rounds up: 35 bytes make chunks of 16, 16 and 3. In a lookbehind the chunk at
                // offset 32 goes out first, then 16, then 0, while bytes inside a chunk keep their
                // order.
                size_t chunks = (len + 15) / 16;
                if (!in_lb) {
                    for (size_t c = 0; c < chunks; ++c)
                        emit_byte_chunk(n.bytes, c * 16, std::min<size_t>(16, len - c * 16));
                } else {
                    for (size_t c = chunks; c-- > 0;)
                        emit_byte_chunk(n.bytes, c * 16, std::min<size_t>(16, len - c * 16));
                }
                break;
            }
            case NodeKind::ByteSet: {
                size_t k = n.bytes.size();
                if (k == 0) {
                    append(InsnKind::JustFail);
                } else if (k == 1) {
                    emit_byte_chunk(n.bytes, 0, 1);
                } else {
                    // Counts 2 to 4 map to ByteSet2 to ByteSet4. The node must hold no more than
                    // four bytes, as the enum value after ByteSet4 is ByteSeq1.
                    uint32_t i =
                        append(static_cast<InsnKind>(static_cast<uint32_t>(InsnKind::ByteSet2) + k - 2));
                    for (size_t b = 0; b < k; ++b) out_.insns[i].bytes[b] = n.bytes[b];
                }
                break;
            }
            case NodeKind::CharSet: {
                if (n.cps.empty()) {
                    append(InsnKind::JustFail);
                    break;
                }
                uint32_t i = append(InsnKind::CharSet);
                // Spare slots repeat the first code point, which leaves the set unchanged; a zero
                // there would add U+0000.
                for (size_t k = 0; k < 4; ++k) out_.insns[i].cps[k] = k < n.cps.size() ? n.cps[k] : n.cps[0];
                break;
            }
            case NodeKind::Cat:
                // Pushed last to first so that the first child is popped, and emitted, first.
                for (size_t k = n.nodes.size(); k-- > 0;)
                    stack_.push_back({WorkItem::EmitNode, &n.nodes[k], 0, in_lb});
                break;
            case NodeKind::Alt: {
                uint32_t a = append(InsnKind::Alt);
                stack_.push_back({WorkItem::AltMiddle, n.right.get(), a, in_lb});
                stack_.push_back({WorkItem::EmitNode, n.left.get(), 0, in_lb});
                break;
            }
            case NodeKind::MatchAny: append(InsnKind::MatchAny); break;
            case NodeKind::MatchAnyExceptLineTerminator:
                append(InsnKind::MatchAnyExceptLineTerminator);
                break;
            case NodeKind::Anchor:
                append(n.anchor == AnchorType::StartOfLine ? InsnKind::StartOfLine : InsnKind::EndOfLine);
                break;
            case NodeKind::WordBoundary: out_.insns[append(InsnKind::WordBoundary)].flag = n.invert; break;
            case NodeKind::CaptureGroup:
            case NodeKind::NamedCaptureGroup:
                out_.insns[append(InsnKind::BeginCaptureGroup)].group = n.group;
                stack_.push_back({WorkItem::GroupEnd, nullptr, n.group, in_lb});
                stack_.push_back({WorkItem::EmitNode, n.left.get(), 0, in_lb});
                break;
            case NodeKind::BackRef: out_.insns[append(InsnKind::BackRef)].value = n.number - 1; break;
            case NodeKind::Bracket: {
                const auto& ivs = n.bracket.cps.intervals();
                // Testing the last interval is enough because they are sorted. An empty,
                // non-inverted set also lands here and leaves the bitmap zero. For example, 'a'
                // (97) sets bit 33 of word 1.
                if (!n.bracket.invert && (ivs.empty() || ivs.back().last <= 0x7F)) {
                    uint32_t i = append(InsnKind::AsciiBracket);
                    for (const Interval& iv : ivs)
                        for (uint32_t c = iv.first; c <= iv.last; ++c)
                            out_.insns[i].bits[c >> 6] |= uint64_t{1} << (c & 63);
                } else {
                    uint32_t i = append(InsnKind::Bracket);
                    out_.insns[i].value = static_cast<uint32_t>(out_.brackets.size());
                    out_.brackets.push_back(n.bracket);
                }
                break;
            }
            case NodeKind::Lookaround: {
                uint32_t l = append(n.backwards ? InsnKind::Lookbehind : InsnKind::Lookahead);
                out_.insns[l].flag = n.negate;
                out_.insns[l].group = n.start_group;
                out_.insns[l].group2 = n.end_group;
                stack_.push_back({WorkItem::LookEnd, nullptr, l, in_lb});
                // The body takes its direction from this node alone, so a lookahead nested in a
                // lookbehind is emitted forwards.
                stack_.push_back({WorkItem::EmitNode, n.left.get(), 0, n.backwards});
                break;
            }
            case NodeKind::Loop: {
                uint32_t e = append(InsnKind::EnterLoop);
                // Fill the fields through this reference before the resets below are appended,
                // since growing the vector may invalidate it.
                Insn& in = out_.insns[e];
                in.group = static_cast<uint16_t>(loops++);
                in.min = n.quant.min;
                in.max = n.quant.max;
                in.flag = n.quant.greedy;
                // The range is half-open: start_group 1 and end_group 3 reset groups 1 and 2.
                for (uint32_t g = n.start_group; g < n.end_group; ++g)
                    out_.insns[append(InsnKind::ResetCaptureGroup)].group = static_cast<uint16_t>(g);
                stack_.push_back({WorkItem::LoopEnd, nullptr, e, in_lb});
                stack_.push_back({WorkItem::EmitNode, n.left.get(), 0, in_lb});
                break;
            }
            case NodeKind::Loop1CharBody: {
                // Needs no closing item: the body follows directly, and there is no loop id,
                // target or LoopAgain.
                uint32_t i = append(InsnKind::Loop1CharBody);
                out_.insns[i].min = n.quant.min;
                out_.insns[i].max = n.quant.max;
                out_.insns[i].flag = n.quant.greedy;
                stack_.push_back({WorkItem::EmitNode, n.left.get(), 0, in_lb});
                break;
            }
        }
    }
};

void collect_names(const Node& n, std::vector<std::string>& names, bool& any) {
    if (n.kind == NodeKind::NamedCaptureGroup) {
        if (n.group < names.size()) names[n.group] = n.name;
        any = true;
    }
    for (const Node& c : n.nodes) collect_names(c, names, any);
    if (n.left) collect_names(*n.left, names, any);
    if (n.right) collect_names(*n.right, names, any);
}

}  // namespace

void emit(const IrRegex& ir, uint32_t group_count, Regex& out) {
    out.start_pred = to_start_predicate(compute_start_predicate(ir.root, ir.utf16_units));
    Emitter e(out);
    e.run(ir.root);
    out.loop_count = e.loops;
    out.group_count = group_count;
    out.flags = ir.flags;
    // Unnamed groups keep an empty string here; if the tree has no named group, out.group_names is
    // left as it was.
    std::vector<std::string> names(group_count);
    bool any = false;
    collect_names(ir.root, names, any);
    if (any) out.group_names = std::move(names);
}

}  // namespace vindle::regex
