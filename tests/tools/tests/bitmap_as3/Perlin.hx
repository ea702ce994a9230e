// perlinNoise over all four channels of a transparent bitmap, one line of
// pixel words per case: the driver renders the same noise with feTurbulence.
import flash.display.BitmapData;

class Perlin {
    static function main() {
        // baseX, baseY, octaves, seed, stitch, fractal. (Stitched noise tiles
        // here; feTurbulence's reference code masks the lattice index before
        // it wraps, so its stitching only adjusts the frequencies: no case
        // stitches.)
        var cases:Array<Array<Float>> = [[8, 4, 2, 7, 0, 1], [5, 9, 3, 123, 0, 0], [16, 16, 1, 5, 0, 1], [3, 3, 4, 0, 0, 1],
                                         [10, 2.5, 2, 99, 0, 0], [1, 1, 1, 42, 0, 1], [40, 7, 5, 2024, 0, 0]];
        for (c in cases) {
            var b = new BitmapData(16, 16, true, 0);
            b.perlinNoise(c[0], c[1], Std.int(c[2]), Std.int(c[3]), c[4] == 1, c[5] == 1, 15, false);
            var bytes = b.getPixels(b.rect);
            bytes.position = 0;
            var words = new Array<String>();
            while (bytes.bytesAvailable >= 4) words.push(StringTools.hex(bytes.readUnsignedInt(), 8));
            trace(c.join(" ") + " " + words.join(" "));
        }
        trace("done");
    }
}
