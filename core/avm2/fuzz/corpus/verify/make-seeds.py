#!/usr/bin/env python3
# Writes the seeds of the verify fuzz target (see ../../verify_fuzz.cpp for
# the input format and the fixed pool the indices below name): a header, the
# exception entries and the code of a few bodies of each shape the verifier
# knows. Run it again to remake them.
import os
import struct


def u30(v):
    out = b""
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out += bytes([b | 0x80])
        else:
            return out + bytes([b])


def s24(v):
    return struct.pack("<i", v)[:3]


def header(flags=0, params=0, locals_=1, stack=2, init_scope=0, max_scope=1, outer=0, static_init=False,
           exceptions=()):
    h = bytes([flags, params, locals_, stack, init_scope, max_scope, outer | (0x80 if static_init else 0),
               len(exceptions)])
    for e in exceptions:
        h += bytes(e)
    return h


SEEDS = {
    "scope": header() + bytes([0xD0, 0x30, 0x1D, 0x47]),
    # label; getlocal_1; iftrue back to the label; returnvoid
    "loop": header(locals_=2) + bytes([0x09, 0xD1, 0x11]) + s24(-6) + bytes([0x47]),
    # inclocal 1; returnvoid; handler: newcatch 0; dup; pushscope; popscope; throw
    "catch": header(locals_=2, stack=3, exceptions=[(0, 2, 3, 2, 10)])
    + bytes([0x92, 0x01, 0x47, 0x5A, 0x00, 0x2A, 0x30, 0x1D, 0x03]),
    # getlocal_1; lookupswitch (default and case 0 to returnvoid, case 1 to the throw)
    "switch": header(locals_=2)
    + bytes([0xD1, 0x1B]) + s24(11) + u30(1) + s24(11) + s24(12)
    + bytes([0x47, 0x20, 0x03]),
    # findpropstrict x; callproperty x 0; pop; getproperty with run-time name and namespace; coerce Object
    "properties": header(stack=3)
    + bytes([0xD0, 0x30, 0x5D, 1, 0x46, 1, 0, 0x29, 0xD0, 0x2C, 2, 0x66, 4, 0x29, 0xD0, 0x20, 0x66, 5, 0x80, 2,
             0x48]),
    # getlocal_1; pushbyte 1; ifnlt over two nops; returnvoid
    "compare": header(locals_=2) + bytes([0xD1, 0x24, 1, 0x0C]) + s24(2) + bytes([0x02, 0x02, 0x47]),
    # newfunction 1; pushnull; callstatic 1 0; pop; pushnull; newclass 0; returnvalue
    "functions": header(stack=3) + bytes([0x40, 1, 0x20, 0x44, 1, 0, 0x29, 0x20, 0x58, 0, 0x48]),
    # hasnext2 1 2; pop; inclocal_i 1; declocal 2; kill 2; getlocal 2; setlocal 1; returnvoid
    "registers": header(locals_=3) + bytes([0x32, 1, 2, 0x29, 0xC2, 1, 0x94, 2, 0x08, 2, 0x62, 2, 0x63, 1, 0x47]),
    # dxns "x"; pushstring "x"; dxnslate; returnvoid
    "dxns": header(flags=0x40) + bytes([0x06, 2, 0x2C, 2, 0x07, 0x47]),
    # newactivation; pushscope; getscopeobject 0; returnvalue
    "activation": header(flags=0x02) + bytes([0x57, 0x30, 0x65, 0, 0x48]),
    # getglobalscope; pop; getglobalslot 1; setglobalslot 1; getouterscope 0; returnvalue
    "globals": header(outer=1, static_init=True) + bytes([0x64, 0x29, 0x6E, 1, 0x6F, 1, 0x67, 0, 0x48]),
    # pushtrue; iffalse to pushwith; pushscope path and with path meet
    "with": header(max_scope=1)
    + bytes([0x26, 0x12]) + s24(6) + bytes([0xD0, 0x30, 0x10]) + s24(2) + bytes([0xD0, 0x1C, 0x47]),
    # every push of a constant, then returnvalue
    "constants": header(stack=9)
    + bytes([0x2D, 1, 0x2E, 1, 0x2F, 1, 0x28, 0x24, 0xFF, 0x25]) + u30(40000)
    + bytes([0x2C, 2, 0x31, 1, 0x21, 0x48]),
    # getlex x; ifeq; getlocal_0; callsupervoid x 0; returnvoid
    "lex": header(stack=3, outer=1) + bytes([0x60, 1, 0x60, 1, 0x13]) + s24(0) + bytes([0xD0, 0x4E, 1, 0, 0x47]),
    # an empty method: returnvoid alone, then after the receiver's scope push
    "empty": header(stack=0, max_scope=0) + bytes([0x47]),
    "empty_scope": header(stack=1, max_scope=1) + bytes([0xD0, 0x30, 0x47]),
    # bodies of one path, which the typed pass walks as one block: register 0
    # written after a lookup through the receiver's scope; a pop of an empty
    # stack; a path that falls off the end; a throw with bytes after it; and
    # the same one-path code under a handler whose range can throw
    "one_path_receiver": header(locals_=2, stack=2, outer=1)
    + bytes([0xD0, 0x30, 0x5D, 1, 0x29, 0xD1, 0xD4, 0x47]),
    "one_path_underflow": header() + bytes([0x29, 0x47]),
    "one_path_fall_off": header() + bytes([0xD0, 0x29]),
    "one_path_throw": header(stack=1) + bytes([0xD0, 0x03, 0x29, 0x29]),
    "one_path_handler": header(stack=2, exceptions=[(0, 4, 5, 0, 0)])
    + bytes([0xD0, 0x66, 1, 0x29, 0x47, 0x29, 0x47]),
    # a string constant added to a local and stored back; then added on top;
    # then, in a loop whose back edge enters at the constant, added again
    "string_adds": header(locals_=2, stack=2)
    + bytes([0xD1, 0x2C, 2, 0xA0, 0xD5, 0xD1, 0x2C, 2, 0xA0, 0x29, 0xD1, 0x09, 0x2C, 2, 0xA0, 0xD1, 0x11])
    + s24(-9) + bytes([0x48]),
}

here = os.path.dirname(os.path.abspath(__file__))
for name, data in SEEDS.items():
    with open(os.path.join(here, name + ".bin"), "wb") as f:
        f.write(data)
