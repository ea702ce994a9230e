// startDrag bounds under host mouse moves: "c" is held in x 0..100, y 0..50
// (bounds given as right-to-left and bottom-to-top); after stopDrag it stays.
var c = _root.createEmptyMovieClip("c", 1);
c.beginFill(0xFF0000);
c.moveTo(0, 0);
c.lineTo(10, 0);
c.lineTo(10, 10);
c.lineTo(0, 10);
c.endFill();
c.startDrag(false, 100, 50, 0, 0);
var frame = 0;
_root.onEnterFrame = function() {
    frame++;
    trace(frame + ": " + c._x + "," + c._y + (_root.d ? " d " + _root.d._x + "," + _root.d._y : ""));
    if (frame == 3) c.stopDrag();
    if (frame == 4) {
        var d = _root.createEmptyMovieClip("d", 2);
        d._x = 30;
        d._y = 30;
        d.startDrag(false, NaN);
    }
};
