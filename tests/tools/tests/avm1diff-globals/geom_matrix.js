// flash.geom.Matrix: identity, concatenation, inversion and the boxes.
function r3(v) {
    return Math.round(v * 1000) / 1000;
}
function show(m) {
    trace(r3(m.a) + " " + r3(m.b) + " " + r3(m.c) + " " + r3(m.d) + " " + r3(m.tx) + " " + r3(m.ty));
}
var m = new flash.geom.Matrix();
trace(m);
var n = new flash.geom.Matrix(1, 2, 3, 4, 5, 6);
trace(n);
var k = n.clone();
trace(k == n);
k.concat(new flash.geom.Matrix(2, 0, 0, 2, 1, 1));
trace(k);
k.concat(new flash.geom.Matrix(1, 1, 0, 1, 0, 0));
trace(k);
var i = new flash.geom.Matrix(2, 0, 0, 4, 10, 20);
i.invert();
trace(i);
var g = new flash.geom.Matrix(1, 2, 3, 4, 5, 6);
g.invert();
trace(g);
var singular = new flash.geom.Matrix(1, 2, 2, 4, 5, 6);
singular.invert();
trace(singular);
var zero = new flash.geom.Matrix(0, 0, 0, 2, 3, 4);
zero.invert();
trace(zero);
var t = new flash.geom.Matrix();
t.translate(5, 6);
t.scale(2, 3);
trace(t);
t.rotate(Math.PI / 2);
show(t);
var box = new flash.geom.Matrix();
box.createBox(2, 3);
trace(box);
box.createBox(2, 3, 0, 10);
trace(box);
box.createBox(1, 1, Math.PI, 10, 20);
show(box);
var grad = new flash.geom.Matrix();
grad.createGradientBox(1638.4, 1638.4);
trace(grad);
grad.createGradientBox(100, 200, 0, 5, 6);
show(grad);
var pm = new flash.geom.Matrix(1, 2, 3, 4, 5, 6);
trace(pm.transformPoint(new flash.geom.Point(1, 1)));
trace(pm.deltaTransformPoint(new flash.geom.Point(1, 1)));
trace("end");
