// Empty bounds before and after SWF 8 code latches them.
var em = _root.createEmptyMovieClip("em", 1);
var b = em.getBounds();
trace(b.xMin + " " + b.xMax + " " + b.yMin + " " + b.yMax);
b = em.getBounds(_root);
trace(b.xMin + " " + b.yMax);
trace(em.hitTest(0, 0) + " " + em.hitTest(0, 0, true));
