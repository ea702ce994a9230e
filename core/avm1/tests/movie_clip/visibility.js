// Which members code of each SWF version sees on a clip.
trace(typeof _root._lockroot);
trace(typeof _root.getURL);
trace(typeof _root.cacheAsBitmap);
trace(typeof _root.createEmptyMovieClip);
trace(typeof _root.getNextHighestDepth);
trace(typeof _root.getDepth);
trace(typeof _root.attachBitmap);
trace(typeof _root.beginBitmapFill);
trace(typeof _root.blendMode);
