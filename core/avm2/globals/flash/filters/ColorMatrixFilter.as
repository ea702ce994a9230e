package flash.filters {

public final class ColorMatrixFilter extends BitmapFilter {
    // Kept as a private copy: the accessors copy in both directions.
    [Slot(1)]
    private var _matrix:Array;

    public function ColorMatrixFilter(matrix:Array = null) {
        super();
        if (matrix == null) {
            matrix = [1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0];
        }
        this.matrix = matrix;
    }

    public function get matrix():Array {
        return this._matrix.concat();
    }

    public function set matrix(value:Array):void {
        this._matrix = value.concat();
    }

    override public function clone():BitmapFilter {
        return new ColorMatrixFilter(this.matrix);
    }
}
}
