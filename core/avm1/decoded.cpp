// Decoding code blocks into ops, the table of single-byte actions, the cache of
// decoded blocks and the action skipping of WaitForFrame.
#include "core/avm1/decoded.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core/avm1/runtime.hpp"

namespace vindle::avm1 {

namespace {

using swf::avm1::OpCode;
// Being constexpr, it can be used for the case labels in decode.
constexpr uint8_t byte_of(OpCode op) { return swf::avm1::opcode_byte(op); }

// Low byte first: 0x34 0x12 reads as 0x1234. There is no bounds test, so the caller makes sure
// that at + 1 lies inside the data.
uint16_t le16(std::span<const uint8_t> d, size_t at) {
    return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}

// The position after a NUL-terminated string starting at `at`, or none.
std::optional<size_t> after_cstr(std::span<const uint8_t> d, size_t at) {
    if (at >= d.size()) return std::nullopt;
    const void* nul = std::memchr(d.data() + at, 0, d.size() - at);
    if (nul == nullptr) return std::nullopt;
    return static_cast<size_t>(static_cast<const uint8_t*>(nul) - d.data()) + 1;
}

// Parses the values of a Push body [from, to); false when they do not fill it
// exactly, leave the data or have a type above 9 (left to the byte walk, which
// warns about it each run).
bool parse_push(std::span<const uint8_t> d, size_t from, size_t to, std::vector<PushValue>& out,
                uint32_t& strings) {
    namespace sv = swf::avm1::values;
    size_t c = from;
    while (c < to) {
        const uint8_t type = d[c++];
        // Positions are stored in 32 bits, so a body that lies beyond them is refused.
        if (c > 0xFFFFFFFEu) return false;
        const size_t at = c;
        auto read = swf::avm1::read_push_value(d, c, type);
        if (!read) return false;
        PushValue v;
        switch (type) {
            case 0:
                v.kind = PushKind::String;
                // The string is recorded as a place in the data, not as text, so push_string needs
                // the same data passed in again. The index numbers the block's strings and picks
                // the slot of the cached string.
                v.string_pos = static_cast<uint32_t>(at);
                v.string_len = static_cast<uint32_t>(std::get<sv::Str>(*read).value.size());
                v.string_index = strings++;
                break;
            case 1:
                v.kind = PushKind::Float;
                v.single = std::get<sv::Float>(*read).value;
                break;
            case 2: v.kind = PushKind::Null; break;
            case 3: v.kind = PushKind::Undefined; break;
            case 4:
                v.kind = PushKind::Register;
                v.byte = std::get<sv::Register>(*read).index;
                break;
            case 5:
                v.kind = PushKind::Bool;
                v.byte = std::get<sv::Bool>(*read).value ? 1 : 0;
                break;
            case 6:
                v.kind = PushKind::Double;
                v.number = std::get<sv::Double>(*read).value;
                break;
            case 7:
                v.kind = PushKind::Int;
                v.integer = std::get<sv::Int>(*read).value;
                break;
            // Types 8 and 9 both end here: the two widths of constant index become one kind.
            default:
                v.kind = PushKind::Constant;
                v.constant = std::get<sv::ConstantPool>(*read).index;
                break;
        }
        out.push_back(v);
    }
    // A value that reads past `to` leaves c beyond it, which counts as a failure just as a broken
    // value does.
    return c == to;
}

// The op kind of a single-byte action.
OpKind simple_kind(OpCode code) {
    switch (code) {
        case OpCode::Add2: return OpKind::Add2;
        case OpCode::Subtract: return OpKind::Subtract;
        case OpCode::Multiply: return OpKind::Multiply;
        case OpCode::Modulo: return OpKind::Modulo;
        case OpCode::Less2: return OpKind::Less2;
        case OpCode::Greater: return OpKind::Greater;
        case OpCode::Equals2: return OpKind::Equals2;
        case OpCode::StrictEquals: return OpKind::StrictEquals;
        case OpCode::Not: return OpKind::Not;
        case OpCode::Increment: return OpKind::Increment;
        case OpCode::Decrement: return OpKind::Decrement;
        case OpCode::Pop: return OpKind::Pop;
        case OpCode::PushDuplicate: return OpKind::PushDuplicate;
        case OpCode::GetMember: return OpKind::GetMember;
        case OpCode::SetMember: return OpKind::SetMember;
        case OpCode::InitArray: return OpKind::InitArray;
        case OpCode::InitObject: return OpKind::InitObject;
        case OpCode::CallFunction: return OpKind::CallFunction;
        case OpCode::Return: return OpKind::Return;
        // The other actions share one kind and are told apart by the byte that decode puts in
        // `small`.
        default: return OpKind::Simple;
    }
}

// A Push of the one value `v`: its own kind for a register, a number (made now,
// as the push would make it) or a string.
void one_value_push(Op& op, PushValue& v) {
    switch (v.kind) {
        case PushKind::Register:
            op.kind = OpKind::PushRegister;
            op.small = v.byte;
            break;
        case PushKind::Int:
        case PushKind::Float:
        case PushKind::Double: {
            const double d = v.kind == PushKind::Int     ? static_cast<double>(v.integer)
                             : v.kind == PushKind::Float ? static_cast<double>(v.single)
                                                         : v.number;
            // The stored value is rewritten as a double, so a PushNumber op has one form to read
            // whichever of the three number types the data held.
            v.kind = PushKind::Double;
            // The test is also true for -0.0, which is thereby stored as +0.0.
            v.number = d == 0.0 ? 0.0 : d;
            op.kind = OpKind::PushNumber;
            // The range is tested before the cast because converting an out-of-range double to
            // uint32_t is undefined, and NaN fails the first comparison. What passes is a whole
            // number: 7.0 does, 7.5 does not.
            if (d >= 1.0 && d <= 2147483647.0 && d == static_cast<double>(static_cast<uint32_t>(d))) {
                v.divisor = static_cast<uint32_t>(d);
                // This is 2^64 / divisor rounded up. For 3 it is 0x5555555555555555 + 1 =
                // 0x5555555555555556.
                v.reciprocal = UINT64_MAX / v.divisor + 1;  // 0 for 1, whose remainders are all 0
            }
            break;
        }
        case PushKind::String: op.kind = OpKind::PushString; break;
        // Null, undefined, a bool or a constant stays a plain Push of one value.
        default: break;
    }
}

}  // namespace

namespace {
// Built apart from the accessor, which then reads its guard without first
// saving the registers the building needs.
[[gnu::noinline, gnu::cold]] std::array<std::optional<swf::avm1::Action>, 128> make_simple_actions() {
    std::array<std::optional<swf::avm1::Action>, 128> t;
    for (size_t b = 0; b < 128; ++b) {
        const uint8_t byte = static_cast<uint8_t>(b);
        swf::avm1::Reader r(std::span<const uint8_t>(&byte, 1), 0);
        auto a = swf::avm1::read_action(r);
        // Each byte is read as an action of its own. Bytes that do not read, or read as unknown,
        // leave their entry empty, and decode turns those into Other ops.
        if (a && a->known()) t[b].emplace(*a);
    }
    return t;
}
}  // namespace

const std::array<std::optional<swf::avm1::Action>, 128>& simple_actions() {
    // A function-local static: after the first call only its guard is read.
    // (a once-flag here cost a thread-local write and a pthread_once on every
    // simple action the decoded loop ran.)
    static const std::array<std::optional<swf::avm1::Action>, 128> table = make_simple_actions();
    return table;
}

std::shared_ptr<const DecodedBlock> DecodedBlock::decode(std::span<const uint8_t> d, size_t start,
                                                         size_t end) {
    auto block = std::make_shared<DecodedBlock>();
    // Keeps the position of each op within 32 bits.
    end = std::min<size_t>(end, 0xFFFFFFFEu);
    const auto& simple = simple_actions();
    const size_t len = d.size();
    size_t pos = start;
    while (pos < end) {
        if (pos >= len) break;
        const uint8_t b = d[pos];
        Op op;
        op.position = static_cast<uint32_t>(pos);
        size_t next;
        if (b < 0x80) {  // single-byte actions carry no length
            op.kind = simple[b] ? simple_kind(static_cast<OpCode>(b)) : OpKind::Other;
            op.small = b;
            next = pos + 1;
        } else {
            // An opcode of 0x80 or above is followed by a two-byte length. If those bytes are cut
            // off, the block ends before this op.
            if (pos + 3 > len) break;
            const size_t l = le16(d, pos + 1);
            const size_t body = pos + 3;
            next = std::min(body + l, len);
            // A body that sticks out of the data is cut at its end for the next position, and the
            // special forms below that test this flag are not used.
            const bool body_inside = body + l <= len;
            switch (b) {
                case byte_of(OpCode::StoreRegister):
                    if (l == 1 && body_inside) {
                        op.kind = OpKind::StoreRegister;
                        op.small = d[body];
                    }
                    break;
                case byte_of(OpCode::Jump):
                case byte_of(OpCode::If):
                    if (l == 2 && body_inside) {
                        // The offset is signed and counts from the end of the action. An If at 10
                        // has its body at 13 and ends at 15, so an offset of -5 leads back to 10.
                        const int16_t offset = static_cast<int16_t>(le16(d, body));
                        const int64_t target = static_cast<int64_t>(body + l) + offset;
                        op.kind = b == byte_of(OpCode::Jump) ? OpKind::Jump : OpKind::If;
                        // A target outside the data, before or behind, becomes the data's end.
                        op.first = static_cast<uint32_t>(target < 0 || target > static_cast<int64_t>(len)
                                                             ? len
                                                             : static_cast<size_t>(target));
                        // The target may lie further on, where no op exists yet, so its index is
                        // looked up after the walk.
                        op.second = NO_INDEX;
                    }
                    break;
                case byte_of(OpCode::Push):
                    if (body_inside) {
                        const size_t first = block->values.size();
                        // Counted in a copy: if the body does not parse, the values already added
                        // are cut off again and string_count stays as it was, so no slot numbers
                        // are lost.
                        uint32_t strings = block->string_count;
                        if (parse_push(d, body, body + l, block->values, strings)) {
                            block->string_count = strings;
                            op.kind = OpKind::Push;
                            op.first = static_cast<uint32_t>(first);
                            op.second = static_cast<uint32_t>(block->values.size() - first);
                            if (op.second == 1) one_value_push(op, block->values[first]);
                        } else {
                            block->values.resize(first);
                        }
                    }
                    break;
                // The function's code follows the action and is not part of its length, so it has
                // to be stepped over or it would be decoded as this block's own ops. For a
                // function "f" without parameters at 0, the length is 6, the action ends at 9, and
                // 20 bytes of code put the next op at 29.
                case byte_of(OpCode::DefineFunction): {  // name, parameters, body size
                    auto c = after_cstr(d, body);
                    if (!c || *c + 2 > len) goto stop;
                    const uint16_t count = le16(d, *c);
                    size_t at = *c + 2;
                    for (uint16_t i = 0; i < count; ++i) {
                        auto p = after_cstr(d, at);
                        if (!p) goto stop;
                        at = *p;
                    }
                    if (at + 2 > len) goto stop;
                    next = std::min(next + le16(d, at), len);
                    break;
                }
                case byte_of(OpCode::DefineFunction2): {
                    auto c = after_cstr(d, body);
                    // Five bytes stand between the name and the parameters: the two-byte parameter
                    // count read here, the register count and two bytes of flags.
                    if (!c || *c + 5 > len) goto stop;
                    const uint16_t count = le16(d, *c);
                    size_t at = *c + 5;
                    for (uint16_t i = 0; i < count; ++i) {
                        if (at + 1 > len) goto stop;
                        // One register byte precedes each parameter's name.
                        auto p = after_cstr(d, at + 1);
                        if (!p) goto stop;
                        at = *p;
                    }
                    if (at + 2 > len) goto stop;
                    next = std::min(next + le16(d, at), len);
                    break;
                }
                case byte_of(OpCode::Try):  // flags, then the three block sizes
                    if (l >= 7) {
                        if (body + 7 > len) goto stop;
                        // The try, catch and finally blocks follow the action, and the next op
                        // lies behind all three. The sum is taken as size_t since three 16-bit
                        // sizes can exceed 16 bits.
                        const size_t sizes =
                            size_t{le16(d, body + 1)} + size_t{le16(d, body + 3)} + size_t{le16(d, body + 5)};
                        next = std::min(next + sizes, len);
                    }
                    break;
                case byte_of(OpCode::With):  // the block size
                    if (body + 2 > len) goto stop;
                    next = std::min(next + le16(d, body), len);
                    break;
                default: break;
            }
        }
        op.next_position = static_cast<uint32_t>(std::min(next, len));
        block->ops.push_back(op);
        pos = next;
    }
// An action whose header cannot be read in full jumps here before it is added. The ops before it
// are kept and linked as usual.
stop:
    for (Op& op : block->ops) {
        if (op.kind == OpKind::Jump || op.kind == OpKind::If) op.second = block->index_at(op.first);
        op.next_index = block->index_at(op.next_position);
    }
    for (Op& op : block->ops) {
        if (op.next_index == NO_INDEX) continue;
        const Op& after = block->ops[op.next_index];
        // Marks a store whose value is dropped at once, which the later passes look for. A
        // StoreRegister has no other use for `second`.
        if (op.kind == OpKind::StoreRegister && after.kind == OpKind::Pop) op.second = STORE_THEN_POP;
        if (op.kind == OpKind::Less2 || op.kind == OpKind::Greater || op.kind == OpKind::Equals2 ||
            op.kind == OpKind::StrictEquals) {
            if (after.kind == OpKind::If) {
                op.kind = OpKind::CompareIf;
                // `first` names the If, so the comparison can take its two ways from there.
                // `small` still holds the byte that says which comparison it is. With a Not in
                // between, `first` skips it and `second` records that the outcome is reversed.
                op.first = op.next_index;
                op.second = 0;
            } else if (after.kind == OpKind::Not && after.next_index != NO_INDEX &&
                       block->ops[after.next_index].kind == OpKind::If) {
                op.kind = OpKind::CompareIf;
                op.first = after.next_index;
                op.second = COMPARE_NOT;
            }
        }
    }
    // Whether the op at `i` is a one-register Push that reads a member with the
    // two ops after it.
    auto reads_member = [&](uint32_t i) {
        const Op& o = block->ops[i];
        if (o.kind != OpKind::PushRegister || o.next_index == NO_INDEX) return false;
        const Op& s = block->ops[o.next_index];
        return s.kind == OpKind::PushString && s.next_index != NO_INDEX &&
               block->ops[s.next_index].kind == OpKind::GetMember;
    };
    // A push and the op after it (and a register's member read). The later ops
    // keep kinds of their own for the jumps that land on them; the pair reads of
    // them only what is fixed at decoding (an opcode, a register, a string, where
    // they go on).
    for (Op& op : block->ops) {
        if (op.next_index == NO_INDEX) continue;
        const Op& after = block->ops[op.next_index];
        const bool arithmetic = after.kind == OpKind::Add2 || after.kind == OpKind::Subtract ||
                                after.kind == OpKind::Multiply || after.kind == OpKind::Modulo;
        if (op.kind == OpKind::PushNumber && arithmetic) {
            op.kind = OpKind::PushNumberThenArithmetic;
            op.second = after.small;
            if (after.next_index != NO_INDEX) {
                const OpKind k = block->ops[after.next_index].kind;
                const Op& then = block->ops[after.next_index];
                if (k == OpKind::Add2 || k == OpKind::Subtract || k == OpKind::Multiply ||
                    k == OpKind::Modulo) {
                    op.kind = OpKind::PushNumberThenTwoArithmetic;
                    // `second` holds the first arithmetic action's byte and `small` the second
                    // one's. In the store form below, `small` is the register that receives the
                    // result.
                    op.small = then.small;
                } else if (k == OpKind::StoreRegister && then.second == STORE_THEN_POP) {
                    op.kind = OpKind::PushNumberThenArithmeticThenStore;
                    op.small = then.small;
                }
            }
        } else if (op.kind == OpKind::PushRegister && arithmetic) {
            op.kind = OpKind::PushRegisterThenArithmetic;
            op.second = after.small;
        } else if (op.kind == OpKind::PushRegister && after.kind == OpKind::PushRegister &&
                   !reads_member(op.next_index)) {
            op.kind = OpKind::PushTwoRegisters;
            op.second = after.small;
        } else if (op.kind == OpKind::PushRegister && after.kind == OpKind::PushString &&
                   after.next_index != NO_INDEX && block->ops[after.next_index].kind == OpKind::GetMember) {
            op.kind = OpKind::PushRegisterStringThenGetMember;
            // `first` becomes the index of the string's value, `second` that of the GetMember op,
            // and `small` is still the register.
            op.first = after.first;
            op.second = after.next_index;
        } else if (op.kind == OpKind::Push && op.second == 2 && after.kind == OpKind::GetMember &&
                   block->values[op.first].kind == PushKind::Register &&
                   block->values[op.first + 1].kind == PushKind::String) {
            op.kind = OpKind::TwoValuePushThenGetMember;
            // The same member read from a single Push of two values: the register moves into
            // `small`, and `first` steps on to the string.
            op.small = block->values[op.first].byte;
            op.first = op.first + 1;
        }
    }
    // A register stepped with its value dropped (`i++;`, `++i;` as statements),
    // and a loop test on two registers.
    for (Op& op : block->ops) {
        if (op.kind == OpKind::PushTwoRegisters && op.next_index != NO_INDEX) {
            const Op& next = block->ops[op.next_index];
            if (next.next_index != NO_INDEX && block->ops[next.next_index].kind == OpKind::CompareIf) {
                // The comparison's index, and the count of actions after the
                // first Push up to the If above the second register's byte.
                const Op& compare = block->ops[next.next_index];
                op.kind = OpKind::TwoRegistersCompareIf;
                op.first = next.next_index;
                // For a comparison with a Not, 4 actions follow the first Push: the second Push,
                // the comparison, the Not and the If. A second register of 3 then gives 3 | 4 << 8
                // = 0x403.
                op.second = (op.second & 0xFF) | ((compare.second == COMPARE_NOT ? 4u : 3u) << 8);
            }
            continue;
        }
        if (op.kind != OpKind::PushRegister) continue;
        // NO_INDEX reads as Other, so a run that leaves the block simply fails to match.
        auto kind_at = [&](uint32_t i) { return i == NO_INDEX ? OpKind::Other : block->ops[i].kind; };
        uint32_t i = op.next_index;
        uint32_t actions = 0;
        const bool duplicate = kind_at(i) == OpKind::PushDuplicate;
        if (duplicate) {
            i = block->ops[i].next_index;
            ++actions;
        }
        if (kind_at(i) != OpKind::Increment && kind_at(i) != OpKind::Decrement) continue;
        const uint8_t step = block->ops[i].small;
        i = block->ops[i].next_index;
        // The store has to write the register that was pushed, and STORE_THEN_POP guarantees that
        // an op follows and that it is a Pop, so the next step needs no test.
        if (kind_at(i) != OpKind::StoreRegister || block->ops[i].small != op.small ||
            block->ops[i].second != STORE_THEN_POP)
            continue;
        i = block->ops[i].next_index;  // its Pop
        actions += 3;
        if (duplicate) {
            i = block->ops[i].next_index;
            if (kind_at(i) != OpKind::Pop) continue;
            ++actions;
        }
        // `first` is the last Pop of the run. `i++;` is Push, PushDuplicate, Increment,
        // StoreRegister, Pop, Pop, which makes 5 actions after the Push, while `++i;` makes 3.
        // With a step byte of 0x50 the first is packed as 0x550.
        op.kind = OpKind::StepRegister;
        op.first = i;
        op.second = step | (actions << 8);
    }
    // Every op goes on to an op, so that the loop runs the next one without a
    // test of its index: a place that is no op's (the block's end, a jump
    // target between or outside the ops) gets a stand-in, an Other op after
    // the last one whose `first` is that place. Its own position is NO_INDEX,
    // past every op's, so no search by position finds it.
    const auto real = static_cast<uint32_t>(block->ops.size());
    std::unordered_map<uint32_t, uint32_t> stand_ins;
    auto stand_in = [&](uint32_t place) {
        // The index is worked out before the insertion, so with 10 real ops the first new place
        // gets 10 and the second 11. A place asked for again gets the index it already has.
        return stand_ins.try_emplace(place, real + static_cast<uint32_t>(stand_ins.size())).first->second;
    };
    for (uint32_t i = 0; i < real; ++i) {
        Op& op = block->ops[i];
        if (op.next_index == NO_INDEX) op.next_index = stand_in(op.next_position);
        if ((op.kind == OpKind::Jump || op.kind == OpKind::If) && op.second == NO_INDEX)
            op.second = stand_in(op.first);
    }
    block->ops.resize(real + stand_ins.size());
    for (const auto& [place, index] : stand_ins) {
        Op& s = block->ops[index];
        s.kind = OpKind::Other;
        s.first = place;
        s.position = NO_INDEX;
        s.next_position = place;
    }
    // Where each op goes on, through the ops after it that it stands for (every
    // real op's next op is one of the list's now).
    for (uint32_t i = 0; i < real; ++i) {
        Op& op = block->ops[i];
        // Follows next_index a given number of times. Two steps pass the one op that was fused in,
        // while the store form takes four: arithmetic, store, Pop and the op behind them.
        auto next = [&](uint32_t at, int steps) {
            for (; steps > 0; --steps) at = block->ops[at].next_index;
            return at;
        };
        switch (op.kind) {
            case OpKind::PushNumberThenArithmetic:
            case OpKind::PushRegisterThenArithmetic:
            case OpKind::PushTwoRegisters: op.after = next(i, 2); break;
            case OpKind::PushNumberThenTwoArithmetic: op.after = next(i, 3); break;
            case OpKind::StoreRegister: op.after = next(i, op.second == STORE_THEN_POP ? 2 : 1); break;
            case OpKind::PushNumberThenArithmeticThenStore: op.after = next(i, 4); break;
            case OpKind::StepRegister: {
                op.after = block->ops[op.first].next_index;
                const Op& then = block->ops[op.after];
                // A step followed by a Jump, as at the foot of a loop, also records where that
                // Jump leads. Without one, `branch` is left untouched.
                if (then.kind == OpKind::Jump) op.branch = then.second;
                break;
            }
            case OpKind::CompareIf:
            case OpKind::TwoRegistersCompareIf: {
                // The two-register form reaches the If by way of the CompareIf op, the plain form
                // directly. `after` is the way on when the If is not taken and `branch` its
                // target.
                const Op& compare = op.kind == OpKind::CompareIf ? op : block->ops[op.first];
                const Op& branch = block->ops[compare.first];
                op.after = branch.next_index;
                op.branch = branch.second;
                break;
            }
            default: op.after = op.next_index; break;
        }
    }
    block->ops.shrink_to_fit();
    block->values.shrink_to_fit();
    return block;
}

AvmString DecodedBlock::push_string(common::StringContext& s, std::span<const uint8_t> data,
                                    const PushValue& v, common::TextEncoding encoding) const {
    const auto bytes = data.subspan(v.string_pos, v.string_len);
    // The first encoding asked for becomes the block's and sizes the cache. A request in another
    // encoding is decoded anew each time and leaves the cache alone.
    if (strings_encoding != encoding) {
        if (strings_encoding) return AvmString::make(s.gc(), common::decode(bytes, encoding));
        strings_encoding = encoding;
        strings.assign(string_count, Value());
    }
    Value& slot = strings[v.string_index];
    if (slot.kind() != ValueKind::String) {
        slot = Value(s.intern_wstr(common::decode(bytes, encoding).view()).as_string());
        // The slot has just been given a collected string, so the collector is told through the
        // barrier after the store.
        slot.barrier(s.gc());
    }
    return slot.as_string_raw();
}

// One site per op, by the op's index, made at the first request. The name is compared by identity,
// so an equal text in another string object resets the site as well. The hash and the property
// cache belong to the name and are replaced with it.
DecodedBlock::Site& DecodedBlock::site(gc::Mutation& mc, uint32_t index, AvmString name) const {
    if (sites.empty()) sites.resize(ops.size());
    Site& s = sites[index];
    if (s.name.kind() == ValueKind::String && s.name.as_string_raw().ptr_eq(name)) return s;
    s.name = Value(name);
    s.name.barrier(mc);
    s.hash = name_hash(name.as_wstr());
    s.cache = PropertyCache{};
    return s;
}

// Finds an op that starts exactly at the position. With ops at 0, 1 and 6, position 6 gives 2 and
// position 3 gives NO_INDEX. The search relies on the ops being sorted by position.
uint32_t DecodedBlock::index_at(uint32_t position) const {
    if (!ops.empty() && ops.front().position == position) return 0;  // a block's start
    auto it = std::lower_bound(ops.begin(), ops.end(), position,
                               [](const Op& op, uint32_t p) { return op.position < p; });
    if (it == ops.end() || it->position != position) return NO_INDEX;
    return static_cast<uint32_t>(it - ops.begin());
}

// Mixes the three words byte by byte, low byte first. The data counts by its address, not its
// contents, as get builds the key from the movie's pointer.
size_t DecodedCache::KeyHash::operator()(const Key& k) const {
    uint64_t h = 0xcbf29ce484222325ull;
    const uint64_t words[3] = {reinterpret_cast<uintptr_t>(k.data), k.start, k.end};
    for (uint64_t w : words)
        for (int i = 0; i < 8; ++i) {
            h ^= (w >> (8 * i)) & 0xFF;
            h *= 0x100000001b3ull;
        }
    return static_cast<size_t>(h);
}

// With decode_now false, a first request only records the block and returns null, and a second one
// decodes it. Code that runs once is thus not decoded. A null result means that the caller has no
// decoded form to run.
std::shared_ptr<const DecodedBlock> DecodedCache::get(const common::SwfData& movie, size_t start, size_t end,
                                                      bool decode_now) {
    if (!movie) return nullptr;
    const Key key{movie.get(), start, end};
    if (!map_.empty()) {
        auto it = map_.find(key);
        if (it != map_.end()) {
            Entry& e = it->second;
            // The data of a movie that is gone can be followed by another movie's
            // at the same address: that is a first request for the new one.
            if (e.movie.owner_before(movie) || movie.owner_before(e.movie)) {
                e.movie = movie;
                e.block = decode_now ? DecodedBlock::decode(movie->view(), start, end) : nullptr;
                return e.block;
            }
            if (!e.block) e.block = DecodedBlock::decode(movie->view(), start, end);
            return e.block;
        }
    }
    // Entries of movies that are gone are cleared when the map reaches the threshold, not at each
    // insertion. The next threshold is twice what is left: 1000 survivors make it 2000, unless the
    // minimum is higher.
    if (map_.size() >= sweep_threshold_) {
        std::erase_if(map_, [](const auto& e) { return e.second.movie.expired(); });
        sweep_threshold_ = std::max(map_.size() * 2, MIN_SWEEP_THRESHOLD);
    }
    Entry entry{movie, nullptr};
    if (decode_now) entry.block = DecodedBlock::decode(movie->view(), start, end);
    // Copied out before the entry is moved into the map.
    auto block = entry.block;
    map_.emplace(key, std::move(entry));
    return block;
}

// A read that fails is logged and still counts as one of the actions to skip, so the loop makes
// `count` attempts in any case.
void skip_actions(swf::avm1::Reader& reader, uint8_t count) {
    for (uint8_t i = 0; i < count; ++i) {
        auto a = swf::avm1::read_action(reader);
        if (!a) Avm1::log().warn("Couldn't skip action: {}", swf::avm1::to_string(a.error()));
    }
}

}  // namespace vindle::avm1
