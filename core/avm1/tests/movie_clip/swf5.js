// SWF 5 code: duplicateMovieClip makes the copy but gives undefined.
var r = _root.t.duplicateMovieClip("t2", 5);
trace(typeof r);
trace(_root.t2._name + " " + _root.t2.getDepth());
