var em = _root.createEmptyMovieClip("em", 1);
var b = em.getBounds();
trace(b.xMin + " " + b.xMax + " " + b.yMin + " " + b.yMax);
b = em.getBounds(_root);
trace(b.xMin + " " + b.yMax);
