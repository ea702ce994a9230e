#!/usr/bin/env python3
"""describeType in vindle-run: a Haxe movie prints the descriptions of user
classes, their instances, library classes and primitives as one-line XML;
python3's ElementTree parses each and the facts below are checked (the order
of traits is the class's own and is not pinned). The movie is SWF 43: Haxe's
catch wrapper reads the error's stack trace, which older movies do not get.

    vindle_run_describe_type.py RUNNER OUT_DIR
"""
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

PROGRAM = """import flash.xml.XML;
class Point2 {
    @:meta(Tag(k="v", w="2")) public var x:Int;
    public var name:String;
    public static var count:Int = 0;
    public function new(x:Int, ?n:String) { this.x = x; name = n; }
    public function sum(a:Float, b:Int = 2):Float { return a + b; }
}
class NoArgs {
    public function new() {}
}
class Acc {
    public function new() {}
    @:getter(both) function getBoth():Int return 1;
    @:setter(both) function setBoth(v:Int):Void {}
    @:setter(writeOnly) function setWriteOnly(v:String):Void {}
}
class Describe {
    static function show(label:String, v:Dynamic) {
        var d:Dynamic = untyped __global__["flash.utils.describeType"];
        trace(label + "|" + d(v).toXMLString());
    }
    static function main() {
        XML.prettyPrinting = false;
        show("instance", new Point2(1));
        show("class", Point2);
        show("noargs", new NoArgs());
        show("int", 5);
        show("big", 268435456);
        show("fraction", 1.5);
        show("string", "s");
        show("null", null);
        show("array", []);
        show("accessors", new Acc());
        var j:Dynamic = untyped __global__["avmplus.describeTypeJSON"];
        trace("itraits-of-instance|" + (j(new Point2(1), 512 | 256) == null));
        trace("itraits-of-class|" + j(Point2, 512 | 256).name);
        trace("high-bits|" + (j(new Point2(1), 4096 | 256 | 8).traits.variables.length));
        var all:Array<Dynamic> = j([], 1534).traits.methods;
        var as3 = 0;
        for (m in all) if (m.uri == "http://adobe.com/AS3/2006/builtin") as3++;
        trace("as3-methods-shown|" + (as3 > 10) + "," + (j([], 1535).traits.methods.length));
        try {
            var o:Dynamic = {};
            show("undefined", o.missing);
        } catch (e:Dynamic) {
            trace("undefined|error " + e.errorID);
        }
    }
}
"""


def attrs(e):
    return dict(e.attrib)


def check(results):
    failures = []

    def expect(what, cond):
        if not cond:
            failures.append(what)

    inst = ET.fromstring(results["instance"])
    expect("instance type", attrs(inst) == {"name": "Point2", "base": "Object", "isDynamic": "false",
                                            "isFinal": "false", "isStatic": "false"})
    expect("instance has no factory", inst.find("factory") is None)
    expect("instance bases", [e.get("type") for e in inst.findall("extendsClass")] == ["Object"])
    variables = {e.get("name"): e.get("type") for e in inst.findall("variable")}
    expect("instance variables %r" % variables, variables == {"x": "int", "name": "String"})
    x = [e for e in inst.findall("variable") if e.get("name") == "x"][0]
    md = x.find("metadata")
    expect("metadata of x", md is not None and md.get("name") == "Tag" and
           [attrs(a) for a in md.findall("arg")] == [{"key": "k", "value": "v"}, {"key": "w", "value": "2"}])
    sums = [e for e in inst.findall("method") if e.get("name") == "sum"]
    expect("method sum", len(sums) == 1 and sums[0].get("declaredBy") == "Point2" and
           sums[0].get("returnType") == "Number" and
           [attrs(p) for p in sums[0].findall("parameter")] ==
           [{"index": "1", "type": "Number", "optional": "false"}, {"index": "2", "type": "int", "optional": "true"}])
    ctor = inst.find("constructor")
    expect("constructor", ctor is not None and [attrs(p) for p in ctor.findall("parameter")] ==
           [{"index": "1", "type": "int", "optional": "false"}, {"index": "2", "type": "String", "optional": "true"}])
    expect("no Object methods", all(e.get("declaredBy") != "Object" for e in inst.findall("method")))

    cls = ET.fromstring(results["class"])
    expect("class type", attrs(cls) == {"name": "Point2", "base": "Class", "isDynamic": "true", "isFinal": "true",
                                        "isStatic": "true"})
    expect("class bases", [e.get("type") for e in cls.findall("extendsClass")] == ["Class", "Object"])
    expect("class variable", {e.get("name"): e.get("type") for e in cls.findall("variable")} == {"count": "int"})
    proto = [e for e in cls.findall("accessor") if e.get("name") == "prototype"]
    expect("prototype accessor", len(proto) == 1 and attrs(proto[0]) ==
           {"name": "prototype", "access": "readonly", "type": "*", "declaredBy": "Class"})
    factory = cls.find("factory")
    expect("factory", factory is not None and factory.get("type") == "Point2" and
           {e.get("name") for e in factory.findall("variable")} == {"x", "name"} and
           factory.find("constructor") is not None)

    noargs = ET.fromstring(results["noargs"])
    expect("no constructor element without parameters", noargs.find("constructor") is None)
    for label, name in (("int", "int"), ("big", "Number"), ("fraction", "Number"), ("string", "String"),
                        ("null", "null")):
        expect("%s is %s" % (label, name), ET.fromstring(results[label]).get("name") == name)
    arr = ET.fromstring(results["array"])
    length = [e for e in arr.findall("accessor") if e.get("name") == "length"]
    expect("Array", arr.get("isDynamic") == "true" and len(length) == 1 and
           attrs(length[0]) == {"name": "length", "access": "readwrite", "type": "uint", "declaredBy": "Array"})
    expect("AS3 methods hidden", all(e.get("uri") is None for e in arr.findall("method")))
    acc = {e.get("name"): attrs(e) for e in ET.fromstring(results["accessors"]).findall("accessor")}
    expect("accessors %r" % acc, acc == {
        "both": {"name": "both", "access": "readwrite", "type": "int", "declaredBy": "Acc"},
        "writeOnly": {"name": "writeOnly", "access": "writeonly", "type": "String", "declaredBy": "Acc"}})
    expect("AS3 methods shown without HIDE_NSURI_METHODS", results["as3-methods-shown"] == "true,0")
    expect("USE_ITRAITS on an instance", results["itraits-of-instance"] == "true")
    expect("USE_ITRAITS on a class", results["itraits-of-class"] == "Point2")
    expect("flag bits above the defined ones", results["high-bits"] == "2")
    expect("describeType(undefined)", results["undefined"] == "error 1010")
    return failures


def main():
    runner, out = sys.argv[1:3]
    if shutil.which("haxe") is None:
        print("haxe is not installed")
        return 1
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "Describe.hx"), "w") as f:
        f.write(PROGRAM)
    movie = os.path.join(out, "describe.swf")
    subprocess.run(["haxe", "-cp", out, "-main", "Describe", "-swf", movie, "-swf-version", "43",
                    "-D", "dontWaitStage", "-D", "native_trace"], check=True)
    p = subprocess.run([runner, movie, "--frames", "1"], capture_output=True, timeout=120)
    results = {}
    for line in p.stdout.decode("utf-8", "replace").splitlines():
        text = line.split(": ", 1)[1] if ".hx:" in line.split(" ", 1)[0] else line
        if "|" in text:
            label, value = text.split("|", 1)
            results[label] = value
    try:
        failures = check(results)
    except (KeyError, ET.ParseError, IndexError) as e:
        failures = ["output: %r (%s)" % (results, e)]
    for f in failures:
        print("FAIL", f)
    if failures:
        print(p.stdout.decode("utf-8", "replace"))
        print(p.stderr.decode("utf-8", "replace"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
