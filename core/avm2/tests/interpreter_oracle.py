#!/usr/bin/env python3
"""Writes fixtures/interpreter_oracle.txt: the values node computes for the
arithmetic, bitwise, comparison and conversion operators of ECMAScript over a
set of primitive operands, which the interpreter's ops share. Each line is

  op <TAB> a <TAB> b <TAB> result

with operands written as abcasm pushes ("int:5", "double:-0", "string:1",
"true", "false", "null", "undefined") and the result as "number:<text>"
(node's String(x), "-0" for negative zero), "bool:<true|false>" or
"string:<text>". Only the value is the oracle's; whether a number is stored as
an int or a Number follows the normalisation and uint rules, which the tests
hold separately.

Run: python3 core/avm2/tests/interpreter_oracle.py (node on the PATH). The
output is committed; the tests read it.
"""
import json
import os
import subprocess

OPERANDS = [
    "int:0", "int:1", "int:-1", "int:7", "int:-7", "int:2147483647", "int:-2147483648", "int:65536",
    "double:-0", "double:0.5", "double:-2.5", "double:1e21", "double:4294967297", "double:nan", "double:inf",
    "double:-inf", "string:12", "string:-3.5", "string:", "string:abc", "string: 8 ", "true", "false",
    "null", "undefined",
]

OPS = {
    "add": "{a} + {b}", "subtract": "{a} - {b}", "multiply": "{a} * {b}", "divide": "{a} / {b}", "modulo": "{a} % {b}",
    "lshift": "{a} << {b}", "rshift": "{a} >> {b}", "urshift": "{a} >>> {b}", "bitand": "{a} & {b}", "bitor": "{a} | {b}",
    "bitxor": "{a} ^ {b}", "lessthan": "{a} < {b}", "lessequals": "{a} <= {b}", "greaterthan": "{a} > {b}",
    "greaterequals": "{a} >= {b}", "equals": "{a} == {b}", "strictequals": "{a} === {b}",
}


def js_literal(operand):
    if operand.startswith("int:"):
        return operand[4:]
    if operand.startswith("double:"):
        v = operand[7:]
        return {"nan": "NaN", "inf": "Infinity", "-inf": "-Infinity"}.get(v, v)
    if operand.startswith("string:"):
        return json.dumps(operand[7:])
    return operand


def main():
    cases = [(op, a, b) for op in OPS for a in OPERANDS for b in OPERANDS]
    lines = ["const out = [];", "function show(x) {",
             "  if (typeof x === 'number') return 'number:' + (Object.is(x, -0) ? '-0' : String(x));",
             "  if (typeof x === 'boolean') return 'bool:' + x;",
             "  return 'string:' + x; }"]
    for op, a, b in cases:
        expr = OPS[op].format(a="(" + js_literal(a) + ")", b="(" + js_literal(b) + ")")
        lines.append("out.push(show(%s));" % expr)
    lines.append("console.log(JSON.stringify(out));")
    result = json.loads(subprocess.run(["node"], input="\n".join(lines), capture_output=True,
                                       text=True, check=True).stdout)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "fixtures", "interpreter_oracle.txt"), "w") as f:
        for (op, a, b), r in zip(cases, result):
            f.write("%s\t%s\t%s\t%s\n" % (op, a, b, r))


if __name__ == "__main__":
    main()
