#!/usr/bin/env python3
"""A model of Array element storage: a dense list of slots (None is a hole) or
a sparse dict of filled indices with a length, switched by the density rule.

Reads one operation a line from the file given (set I V, delete I, push V,
push_hole, pop, shift, unshift V, remove I, set_length L, splice S E V...; reset
starts again from an empty storage and prints nothing) and prints, for each,
its result and the state after it:
    RESULT | FORM LENGTH COUNT I=V,I=V,...
RESULT is ok, none, oom (a length past 4294967295), a value, or for splice the
removed range as "FORM LENGTH COUNT ENTRIES" in brackets.
"""
import sys

MAX_LENGTH = 0xFFFFFFFF


def sparse_rule(length, count):
    return length > 0x10000000 or (count < (length >> 2) and length > 32)


class Storage:
    def __init__(self):
        self.dense = True
        self.slots = []
        self.occupied = 0
        self.entries = {}
        self.length = 0

    # -- helpers

    def size(self):
        return len(self.slots) if self.dense else self.length

    def to_sparse(self, length):
        self.entries = {i: v for i, v in enumerate(self.slots) if v is not None}
        self.slots = []
        self.occupied = 0
        self.length = length
        self.dense = False

    def to_empty_dense(self):
        self.__init__()

    def rule(self):
        if self.dense and sparse_rule(len(self.slots), self.occupied):
            self.to_sparse(len(self.slots))

    # -- operations

    def set(self, i, v):
        if i + 1 > MAX_LENGTH:
            return "oom"
        if not self.dense:
            self.entries[i] = v
            if i >= self.length:
                self.length = i + 1
        elif i < len(self.slots):
            if self.slots[i] is None:
                self.occupied += 1
            self.slots[i] = v
        elif sparse_rule(i + 1, self.occupied):
            self.to_sparse(i + 1)
            self.entries[i] = v
        else:
            self.slots.extend([None] * (i - len(self.slots)))
            self.slots.append(v)
            self.occupied += 1
        return "ok"

    def delete(self, i):
        if self.dense:
            if i < len(self.slots) and self.slots[i] is not None:
                self.slots[i] = None
                self.occupied -= 1
                self.rule()
        else:
            self.entries.pop(i, None)
            if not self.entries and self.length == 0:
                self.to_empty_dense()
        return "ok"

    def push(self, v):
        if self.size() + 1 > MAX_LENGTH:
            return "oom"
        if self.dense:
            self.slots.append(v)
            self.occupied += 1
        else:
            self.entries[self.length] = v
            self.length += 1
        return "ok"

    def push_hole(self):
        if self.size() + 1 > MAX_LENGTH:
            return "oom"
        if self.dense:
            self.slots.append(None)
            self.rule()
        else:
            self.length += 1
        return "ok"

    def pop(self):
        if not self.dense:
            if self.entries:
                k = max(self.entries)
                v = self.entries.pop(k)
                self.length -= 1
                return v
            if self.length > 0:
                self.length -= 1
            if self.length == 0:
                self.to_empty_dense()
            return None
        if self.occupied > 0:
            j = max(i for i, v in enumerate(self.slots) if v is not None)
            v = self.slots.pop(j)
            self.occupied -= 1
            self.rule()
            return v
        if self.slots:
            self.slots.pop()
        return None

    def shift(self):
        if self.dense:
            if not self.slots:
                return None
            v = self.slots.pop(0)
            if v is not None:
                self.occupied -= 1
            self.rule()
            return v
        v = self.entries.pop(0, None)
        self.entries = {k - 1: x for k, x in self.entries.items()}
        if self.length > 0:
            self.length -= 1
        if not self.entries and self.length == 0:
            self.to_empty_dense()
        return v

    def unshift(self, v):
        if self.size() + 1 > MAX_LENGTH:
            return "oom"
        if self.dense:
            self.slots.insert(0, v)
            self.occupied += 1
        else:
            new = {0: v}
            for k, x in self.entries.items():
                new[k + 1] = x
            self.entries = new
            self.length += 1
        return "ok"

    def remove(self, i):
        if self.dense:
            v = self.slots.pop(i)
            if v is not None:
                self.occupied -= 1
            self.rule()
            return v
        v = self.entries.pop(i, None)
        self.length -= 1
        self.entries = {(k - 1 if k > i else k): x for k, x in self.entries.items()}
        if not self.entries and self.length == 0:
            self.to_empty_dense()
        return v

    def set_length(self, n):
        if n > MAX_LENGTH:
            return "oom"
        if self.dense:
            old = len(self.slots)
            if n >= old:
                if sparse_rule(n, self.occupied):
                    self.to_sparse(n)
                else:
                    self.slots.extend([None] * (n - old))
                return "ok"
            kept = sum(1 for v in self.slots[:n] if v is not None)
            self.occupied = kept
            if sparse_rule(n, kept):
                self.to_sparse(old)
                # continues as a sparse storage cut to n
            else:
                del self.slots[n:]
                return "ok"
        if n > self.length:
            self.length = n
            return "ok"
        self.entries = {k: v for k, v in self.entries.items() if k < n}
        self.length = n
        if n == 0:
            self.to_empty_dense()
        return "ok"

    def splice(self, start, end, items):
        k = end - start
        m = len(items)
        if self.size() - k + m > MAX_LENGTH:
            return "oom"
        removed = Storage()
        if self.dense:
            removed.slots = self.slots[start:end]
            removed.occupied = sum(1 for v in removed.slots if v is not None)
            self.slots[start:end] = list(items)
            self.occupied += m - removed.occupied
            return removed
        removed.dense = False
        removed.length = k
        new = {}
        for key, v in self.entries.items():
            if key >= end:
                new[key + m - k] = v
            elif key >= start:
                removed.entries[key - start] = v
            else:
                new[key] = v
        for j, v in enumerate(items):
            new[start + j] = v
        self.entries = new
        self.length += m - k
        return removed

    def state(self):
        if self.dense:
            pairs = [(i, v) for i, v in enumerate(self.slots) if v is not None]
            return "dense %d %d %s" % (len(self.slots), self.occupied, ",".join("%d=%s" % p for p in pairs))
        pairs = sorted(self.entries.items())
        return "sparse %d %d %s" % (self.length, len(self.entries), ",".join("%d=%s" % p for p in pairs))


def show(result):
    if result is None:
        return "none"
    if isinstance(result, Storage):
        return "[" + result.state() + "]"
    return str(result)


def main():
    s = Storage()
    with open(sys.argv[1]) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            op, args = words[0], words[1:]
            if op == "reset":
                s = Storage()
                continue
            if op == "set":
                r = s.set(int(args[0]), args[1])
            elif op == "delete":
                r = s.delete(int(args[0]))
            elif op == "push":
                r = s.push(args[0])
            elif op == "push_hole":
                r = s.push_hole()
            elif op == "pop":
                r = s.pop()
            elif op == "shift":
                r = s.shift()
            elif op == "unshift":
                r = s.unshift(args[0])
            elif op == "remove":
                r = s.remove(int(args[0]))
            elif op == "set_length":
                r = s.set_length(int(args[0]))
            elif op == "splice":
                r = s.splice(int(args[0]), int(args[1]), args[2:])
            else:
                sys.exit("unknown operation " + op)
            print(show(r) + " | " + s.state())


main()
