#!/usr/bin/env python3
"""An independent model of the dynamic-property table's slot order.

Usage: dynamic_map_model.py SEED LISTS OPS
       dynamic_map_model.py hash KEY...     (prints each key's 64-bit hash)
       dynamic_map_model.py grow SEED OPS   (one list: fresh string keys, some removed)

Generates LISTS random operation lists of OPS operations each (inserts and
removals of index keys and string keys) from SEED, runs each on the model and
prints, per list:
    list
    op i|r <key> <cap> <used> <live>     (the counts after the operation)
    ...
    slot <index> <key>                   (every slot holding an entry, in order)
    tomb <index>                         (every tombstone)
    end
Keys are written n:<decimal> for index keys and s:<hex units, comma-separated>
for string keys.

Rules modelled: index keys hash to themselves; other keys FNV-1a 64 over the
key kind as 8 little-endian bytes, then (strings) the unit count as 4
little-endian bytes and the units (one byte below 256, else two, low first).
Probing starts at hash mod capacity and moves by 8, 9, 10, ...; tombstones are
skipped and never reused; an empty slot ends a search. Insertion of a new key:
capacity 0 becomes 4; with U the used count before it and C the capacity,
5U + 10 > 4C rebuilds (doubling when 5L + 5 > 4C, L the live count after the
insertion), re-placing entries in slot order by their stored 32-bit hash."""
import random
import sys

MASK64 = (1 << 64) - 1


def fnv(h, data):
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & MASK64
    return h


def slot_hash(key):
    kind, v = key
    if kind == "n":
        return v
    h = fnv(0xCBF29CE484222325, (0).to_bytes(8, "little"))
    h = fnv(h, len(v).to_bytes(4, "little"))
    out = bytearray()
    for u in v:
        out.append(u & 0xFF)
        if u > 0xFF:
            out.append(u >> 8)
    return fnv(h, out)


class Model:
    def __init__(self):
        self.slots = []  # None (empty), "T" (tombstone) or (key, hash32)
        self.used = 0
        self.live = 0

    def probe(self, h):
        cap = len(self.slots)
        pos = h % cap
        step = 8
        while True:
            yield pos
            pos = (pos + step) % cap
            step += 1

    def find(self, key):
        if not self.slots:
            return None
        h = slot_hash(key) & 0xFFFFFFFF
        for pos in self.probe(h):
            s = self.slots[pos]
            if s is None:
                return None
            if s != "T" and s[1] == h and s[0] == key:
                return pos

    def first_empty(self, h):
        for pos in self.probe(h):
            if self.slots[pos] is None:
                return pos

    def insert(self, key):
        if not self.slots:
            self.slots = [None] * 4
        elif self.find(key) is not None:
            return
        h = slot_hash(key) & 0xFFFFFFFF
        u = self.used
        self.slots[self.first_empty(h)] = (key, h)
        self.used += 1
        self.live += 1
        cap = len(self.slots)
        if 5 * u + 10 > 4 * cap:
            new_cap = cap * 2 if 5 * self.live + 5 > 4 * cap else cap
            old = self.slots
            self.slots = [None] * new_cap
            for s in old:
                if s is not None and s != "T":
                    self.slots[self.first_empty(s[1])] = s
            self.used = self.live

    def remove(self, key):
        pos = self.find(key)
        if pos is not None:
            self.slots[pos] = "T"
            self.live -= 1


def key_text(key):
    kind, v = key
    if kind == "n":
        return "n:%d" % v
    return "s:" + ",".join("%04x" % u for u in v)


def random_key(rng, pool):
    if pool and rng.random() < 0.4:
        return rng.choice(pool)
    r = rng.random()
    if r < 0.4:
        k = ("n", rng.choice([rng.randrange(16), rng.randrange(1000), rng.randrange(0x10000000)]))
    else:
        n = rng.randrange(0, 6)
        units = []
        for _ in range(n):
            c = rng.random()
            units.append(rng.randrange(0x61, 0x7B) if c < 0.8 else rng.randrange(0x80, 0x100) if c < 0.9
                         else rng.randrange(0x100, 0x3000))
        k = ("s", tuple(units))
    pool.append(k)
    return k


def self_check():
    # Growth with insertions only.
    m = Model()
    grew = []
    for i in range(60):
        cap = len(m.slots)
        m.insert(("n", 1000 + i))
        if len(m.slots) != cap and cap != 0:
            grew.append(i + 1)
    assert grew == [3, 6, 12, 25, 51], grew
    # Two tombstones: the next insertion rebuilds at the same capacity.
    m = Model()
    m.insert(("n", 1))
    m.insert(("n", 2))
    m.remove(("n", 1))
    m.remove(("n", 2))
    m.insert(("n", 3))
    assert len(m.slots) == 4 and m.used == 1, (len(m.slots), m.used)


def parse_key(text):
    kind, v = text.split(":", 1)
    if kind == "n":
        return ("n", int(v))
    return ("s", tuple(int(u, 16) for u in v.split(",")) if v else ())


def main():
    self_check()
    if sys.argv[1] == "hash":
        for text in sys.argv[2:]:
            print(slot_hash(parse_key(text)))
        return
    if sys.argv[1] == "grow":
        # One table grown well past 2^16 slots by string keys of 2 to 6
        # letters, each new, with one operation in ten removing a key.
        seed, ops = int(sys.argv[2]), int(sys.argv[3])
        rng = random.Random(seed)
        m = Model()
        live, seen = [], set()
        print("list")
        for _ in range(ops):
            if live and rng.random() < 0.1:
                key = live.pop(rng.randrange(len(live)))
                op = "r"
                m.remove(key)
            else:
                while True:
                    key = ("s", tuple(rng.randrange(0x61, 0x7B) for _ in range(rng.randrange(2, 7))))
                    if key not in seen:
                        break
                seen.add(key)
                live.append(key)
                op = "i"
                m.insert(key)
            print("op %s %s %d %d %d" % (op, key_text(key), len(m.slots), m.used, m.live))
        print_slots(m)
        return
    seed, lists, ops = (int(a) for a in sys.argv[1:4])
    rng = random.Random(seed)
    for _ in range(lists):
        m = Model()
        pool = []
        print("list")
        for _ in range(ops):
            key = random_key(rng, pool)
            op = "i" if rng.random() < 0.7 else "r"
            if op == "i":
                m.insert(key)
            else:
                m.remove(key)
            print("op %s %s %d %d %d" % (op, key_text(key), len(m.slots), m.used, m.live))
        print_slots(m)


def print_slots(m):
    for i, s in enumerate(m.slots):
        if s == "T":
            print("tomb %d" % i)
        elif s is not None:
            print("slot %d %s" % (i, key_text(s[0])))
    print("end")


if __name__ == "__main__":
    main()
