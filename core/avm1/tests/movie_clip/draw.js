// Script drawing for the cairo comparison: frame 1 draws a filled shape with a
// curve, a stroked polyline and a half-transparent square; frame 2 adds a
// linear and a radial gradient. The filled shape's hitTest(x, y, true) is traced
// on a grid, one row of 0/1 per line.
var s = _root.createEmptyMovieClip("s", 1);
s.beginFill(0xFF0000);
s.moveTo(20, 20);
s.lineTo(120, 20);
s.curveTo(160, 70, 120, 120);
s.lineTo(20, 120);
s.lineTo(20, 20);
s.endFill();
var l = _root.createEmptyMovieClip("l", 2);
l.lineStyle(6, 0x0000FF, 100);
l.moveTo(200, 30);
l.lineTo(300, 80);
l.lineTo(220, 130);
var q = _root.createEmptyMovieClip("q", 3);
q.beginFill(0x00FF00, 50);
q.moveTo(60, 60);
q.lineTo(180, 60);
q.lineTo(180, 180);
q.lineTo(60, 180);
q.endFill();
for (var y = 4; y < 140; y += 8) {
    var row = "";
    for (var x = 4; x < 180; x += 8) row += s.hitTest(x, y, true) ? "1" : "0";
    trace(row);
}
var frame = 1;
_root.onEnterFrame = function() {
    frame++;
    if (frame != 2) return;
    var g = _root.createEmptyMovieClip("g", 4);
    g.beginGradientFill("linear", [0xFF0000, 0x0000FF], [100, 100], [0, 255],
                        {matrixType: "box", x: 300, y: 200, w: 200, h: 100, r: 0});
    g.moveTo(300, 200);
    g.lineTo(500, 200);
    g.lineTo(500, 300);
    g.lineTo(300, 300);
    g.endFill();
    var r = _root.createEmptyMovieClip("r", 5);
    r.beginGradientFill("radial", [0xFFFF00, 0x000080], [100, 100], [0, 255],
                        {matrixType: "box", x: 60, y: 240, w: 120, h: 120, r: 0});
    r.moveTo(60, 240);
    r.lineTo(180, 240);
    r.lineTo(180, 360);
    r.lineTo(60, 360);
    r.endFill();
};
