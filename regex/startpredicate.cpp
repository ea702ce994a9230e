/*
 * Works out from the pattern tree which bytes a match can begin with, then scans subjects for
 * positions that qualify. compute_start_predicate turns nodes into an abstract predicate, merge
 * weakens the two sides of an alternation to something that covers both, and to_start_predicate
 * picks the concrete form that the two find overloads scan for. A predicate may admit positions
 * where no match begins, since find yields only candidates, but it must not rule out a real start,
 * because a search skips whatever find passes over.
 */
#include "regex/startpredicate.hpp"

#include "regex/unicode.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vindle::regex {

size_t ByteBitmap::count() const {
    size_t n = 0;
    for (uint64_t w : words) n += static_cast<size_t>(std::popcount(w));
    return n;
}

std::vector<uint8_t> ByteBitmap::to_vec() const {
    std::vector<uint8_t> out;
    // The counter is wider than a byte because a uint8_t would wrap at 255 and the loop would not
    // end. Going upwards gives the ascending order that FirstBytePair documents.
    for (unsigned b = 0; b < 256; ++b)
        if (contains(static_cast<uint8_t>(b))) out.push_back(static_cast<uint8_t>(b));
    return out;
}

namespace {

// The lead byte is the length marker plus the top bits of the code point: U+00E9 gives 0xC0 + 3 =
// 0xC3, U+20AC gives 0xE0 + 2 = 0xE2.
uint8_t first_utf8_byte(uint32_t cp) {
    if (cp < 0x80) return static_cast<uint8_t>(cp);
    if (cp < 0x800) return static_cast<uint8_t>(0xC0 + (cp >> 6));
    if (cp <= 0xFFFF) return static_cast<uint8_t>(0xE0 + (cp >> 12));
    return static_cast<uint8_t>(0xF0 + ((cp >> 18) & 7));
}

AbstractStartPredicate set_of(const ByteBitmap& b) {
    AbstractStartPredicate p;
    p.kind = AbstractStartPredicate::FirstByteSet;
    p.set = b;
    return p;
}

// Combines two alternatives into a predicate that admits the starts of either, so the result is no
// stricter than its weaker side.
std::optional<AbstractStartPredicate> merge(const std::optional<AbstractStartPredicate>& a,
                                            const std::optional<AbstractStartPredicate>& b) {
    using K = AbstractStartPredicate::Kind;
    // A side without a value is zero-width and can succeed in front of any byte, so it lifts the
    // constraint just as Unconstrained does.
    if (!a || !b || a->kind == K::Unconstrained || b->kind == K::Unconstrained)
        return AbstractStartPredicate{};
    if (a->kind == K::FirstByteSet && b->kind == K::FirstByteSet) {
        ByteBitmap m = a->set;
        m.merge(b->set);
        return set_of(m);
    }
    // A set cannot hold a sequence, so the literal is reduced to its first byte: [xy] merged with
    // "abc" gives {a, x, y}.
    if (a->kind == K::FirstByteSet || b->kind == K::FirstByteSet) {
        const auto& set = a->kind == K::FirstByteSet ? *a : *b;
        const auto& lit = a->kind == K::FirstByteSet ? *b : *a;
        ByteBitmap m = set.set;
        if (!lit.literal.empty()) m.set(lit.literal[0]);
        return set_of(m);
    }
    // Two literals keep their common prefix: "foobar" and "foobaz" give "fooba". With no byte in
    // common, "cat" and "dog" fall through to the set {c, d}.
    size_t n = 0;
    while (n < a->literal.size() && n < b->literal.size() && a->literal[n] == b->literal[n]) ++n;
    if (n >= 1) {
        AbstractStartPredicate p;
        p.kind = K::Literal;
        p.literal.assign(a->literal.begin(), a->literal.begin() + static_cast<std::ptrdiff_t>(n));
        return p;
    }
    ByteBitmap m;
    if (!a->literal.empty()) m.set(a->literal[0]);
    if (!b->literal.empty()) m.set(b->literal[0]);
    return set_of(m);
}

}  // namespace

ByteBitmap cps_to_first_byte_bitmap(std::span<const Interval> intervals) {
    ByteBitmap b;
    // Marks the lead bytes from that of lo to that of hi. Both ends must have the same encoded
    // length, as only then do the lead bytes in between form one unbroken run.
    auto add_range = [&](uint32_t lo, uint32_t hi) {
        // Clamping leaves lo above hi when the interval has no code points of this length.
        if (lo > hi) return;
        for (uint32_t x = first_utf8_byte(lo); x <= first_utf8_byte(hi); ++x) b.set(static_cast<uint8_t>(x));
    };
    // Each interval is cut where the encoded length changes. For 0x70..0x900 the pieces give bytes
    // 70..7F, C2..DF and E0, and the four-byte piece is empty.
    for (const Interval& iv : intervals) {
        add_range(iv.first, std::min<uint32_t>(iv.last, 0x7F));
        add_range(std::max<uint32_t>(iv.first, 0x80), std::min<uint32_t>(iv.last, 0x7FF));
        add_range(std::max<uint32_t>(iv.first, 0x800), std::min<uint32_t>(iv.last, 0xFFFF));
        add_range(std::max<uint32_t>(iv.first, 0x10000), iv.last);
    }
    return b;
}

// Two weak answers must be kept apart. No value means the node consumes nothing, so a Cat may look
// at the next child; Unconstrained means it may begin with anything, and the Cat has to stop
// there.
std::optional<AbstractStartPredicate> compute_start_predicate(const Node& n, bool chars) {
    using K = AbstractStartPredicate::Kind;
    switch (n.kind) {
        case NodeKind::ByteSeq: {
            AbstractStartPredicate p;
            p.kind = K::Literal;
            p.literal = n.bytes;
            return p;
        }
        case NodeKind::ByteSet: {
            ByteBitmap b;
            for (uint8_t x : n.bytes) b.set(x);
            return set_of(b);
        }
        case NodeKind::Char:
            // Under icase another case form can have a different first byte ('a' is 0x61, 'A' is
            // 0x41), so a single byte would miss matches.
            if (!chars || n.icase) return AbstractStartPredicate{};
            {
                ByteBitmap b;
                b.set(first_utf8_byte(n.c));
                return set_of(b);
            }
        case NodeKind::CharSet: {
            ByteBitmap b;
            for (uint32_t c : n.cps) b.set(first_utf8_byte(c));
            return set_of(b);
        }
        case NodeKind::Bracket:
            if (!n.bracket.invert) return set_of(cps_to_first_byte_bitmap(n.bracket.cps.intervals()));
            // The inversion has to happen on code points, not on the byte bitmap, because
            // characters share lead bytes. Excluding U+00E9 (C3 A9) must still leave C3 in the set
            // for U+00E8 (C3 A8).
            return set_of(cps_to_first_byte_bitmap(n.bracket.cps.inverted().intervals()));
        case NodeKind::Cat:
            // The first child that gives a value decides, even if that value is Unconstrained. In
            // a*b the loop may match an 'a' first, so going on to b would lose the match at the
            // start of "ab".
            for (const Node& c : n.nodes)
                if (auto p = compute_start_predicate(c, chars)) return p;
            return std::nullopt;
        case NodeKind::Alt:
            return merge(compute_start_predicate(*n.left, chars), compute_start_predicate(*n.right, chars));
        case NodeKind::CaptureGroup:
        case NodeKind::NamedCaptureGroup: return compute_start_predicate(*n.left, chars);
        case NodeKind::Loop:
        case NodeKind::Loop1CharBody:
            // With a minimum of zero the body may be skipped and whatever follows may come first.
            // From one upwards the first iteration is mandatory, so the body's start holds for the
            // loop.
            if (n.quant.min == 0) return AbstractStartPredicate{};
            return compute_start_predicate(*n.left, chars);
        // The body is not examined: (?=a)b takes its predicate from b alone, which is looser but
        // still admits the real starts.
        case NodeKind::Lookaround: return std::nullopt;
        case NodeKind::Anchor:
        case NodeKind::WordBoundary:
            // Zero-width: a match starting at p still consumes its first character at p,
            // so the analysis looks through them to what follows.
            return std::nullopt;
        default: return AbstractStartPredicate{};
    }
}

StartPredicate to_start_predicate(const std::optional<AbstractStartPredicate>& p) {
    StartPredicate sp;
    if (!p || p->kind == AbstractStartPredicate::Unconstrained) return sp;
    if (p->kind == AbstractStartPredicate::Literal) {
        // Only four bytes fit, so "fooba" is searched as "foob"; a shorter prefix just yields more
        // candidates.
        size_t n = std::min<size_t>(p->literal.size(), 4);
        if (n == 0) return sp;
        // Relies on Prefix1 to Prefix4 being consecutive in the enum: n = 3 gives Prefix1 + 2,
        // which is Prefix3.
        sp.kind = static_cast<StartPredicate::Kind>(StartPredicate::Prefix1 + (n - 1));
        std::copy_n(p->literal.begin(), n, sp.bytes.begin());
        return sp;
    }
    auto members = p->set.to_vec();
    if (members.empty()) return sp;
    if (members.size() == 1) {
        sp.kind = StartPredicate::Prefix1;
        sp.bytes[0] = members[0];
    } else if (members.size() == 2) {
        sp.kind = StartPredicate::FirstBytePair;
        sp.bytes[0] = members[0];
        sp.bytes[1] = members[1];
    } else {
        sp.kind = StartPredicate::FirstByteBitmap;
        sp.bitmap = p->set;
        // The table repeats the bitmap so that find needs one load per byte instead of a shift and
        // a mask.
        for (uint8_t b : members) sp.table[b] = 1;
    }
    return sp;
}

std::optional<size_t> StartPredicate::find(std::span<const uint8_t> text, size_t from) const {
    const size_t n = text.size();
    if (from > n) return std::nullopt;
    const uint8_t* s = text.data();
    switch (kind) {
        // May return the end of the text, where an empty match is still possible.
        case AnyPosition: return from;
        case Prefix1: {
            if (from == n) return std::nullopt;
            const void* hit = std::memchr(s + from, bytes[0], n - from);
            if (!hit) return std::nullopt;
            return static_cast<size_t>(static_cast<const uint8_t*>(hit) - s);
        }
        case Prefix2:
        case Prefix3:
        case Prefix4: {
            size_t len = static_cast<size_t>(kind - Prefix1) + 1;
            size_t p = from;
            while (p + len <= n) {
                // The count covers just the positions where the whole prefix fits, which keeps the
                // memcmp below inside the text. With n = 10, len = 3 and p = 2 it is 6, for
                // positions 2 to 7.
                const void* hit = std::memchr(s + p, bytes[0], n - len + 1 - p);
                if (!hit) return std::nullopt;
                p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - s);
                if (std::memcmp(s + p + 1, bytes.data() + 1, len - 1) == 0) return p;
                // Advances by one, not by len, since candidates can overlap: "aab" in "aaab" fails
                // at 0 and is found at 1.
                ++p;
            }
            return std::nullopt;
        }
        case FirstBytePair: {
            const uint8_t a = bytes[0], b = bytes[1];
            size_t p = from;
#if defined(__SSE2__)
            const __m128i va = _mm_set1_epi8(static_cast<char>(a)), vb = _mm_set1_epi8(static_cast<char>(b));
            for (; p + 16 <= n; p += 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
                // Bit i of the mask stands for byte p + i, so the lowest set bit is the earliest
                // hit: a mask of 0b1000 gives p + 3.
                int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
                if (mask != 0) return p + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask)));
            }
#endif
            // Handles the last bytes that do not fill a block of 16, or the whole range without
            // SSE2.
            for (; p < n; ++p)
                if (s[p] == a || s[p] == b) return p;
            return std::nullopt;
        }
        case FirstByteBitmap: {
            size_t p = from;
            // Four bytes per step through the middle of the text.
            for (; p + 4 <= n; p += 4) {
                // Only tells that one of the four is a member. Breaking leaves p at the first of
                // them, and the loop below finds which one it is.
                if (table[s[p]] | table[s[p + 1]] | table[s[p + 2]] | table[s[p + 3]]) break;
            }
            for (; p < n; ++p)
                if (table[s[p]]) return p;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

namespace {

// The first byte of the UTF-8 form of the character starting at unit `p` (a
// non-ASCII unit), an unpaired surrogate being U+FFFD; 0x80, which starts no
// character, for the second unit of a pair.
inline uint8_t lead_byte_at(const uint16_t* s, size_t n, size_t p) {
    const uint32_t u = s[p];
    if (u < 0x800) return static_cast<uint8_t>(0xC0 + (u >> 6));
    if (u < 0xD800 || u > 0xDFFF) return static_cast<uint8_t>(0xE0 + (u >> 12));
    // A high surrogate holds the top bits of the code point, so its lead byte needs no bits from
    // the low one: 0xDBFF gives (0x40 + 0x3FF) >> 8 = 4, hence F4. Without a partner it reads as
    // U+FFFD, whose first byte is EF.
    if (is_high_surrogate(u))
        return p + 1 < n && is_low_surrogate(s[p + 1])
                   ? static_cast<uint8_t>(0xF0 + ((0x40 + (u - 0xD800)) >> 8))
                   : 0xEF;
    return p > 0 && is_high_surrogate(s[p - 1]) ? 0x80 : 0xEF;
}

}  // namespace

std::optional<size_t> StartPredicate::find(std::span<const uint16_t> text, size_t from) const {
    const size_t n = text.size();
    if (from > n) return std::nullopt;
    const uint16_t* s = text.data();
    auto lead = [&](size_t p) -> uint8_t {
        return s[p] < 0x80 ? static_cast<uint8_t>(s[p]) : lead_byte_at(s, n, p);
    };
    switch (kind) {
        case AnyPosition: return from;
        // Only the first byte is compared, so longer prefixes give looser candidates here than in
        // the UTF-8 overload.
        case Prefix1:
        case Prefix2:
        case Prefix3:
        case Prefix4: {
            const uint8_t a = bytes[0];
            for (size_t p = from; p < n; ++p)
                if (lead(p) == a) return p;
            return std::nullopt;
        }
        case FirstBytePair: {
            const uint8_t a = bytes[0], b = bytes[1];
            for (size_t p = from; p < n; ++p) {
                const uint8_t l = lead(p);
                if (l == a || l == b) return p;
            }
            return std::nullopt;
        }
        case FirstByteBitmap: {
            for (size_t p = from; p < n; ++p)
                if (table[lead(p)]) return p;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace vindle::regex
