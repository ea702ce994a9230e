package flash.display {

[Native(instance="globals::flash::display::shape::shape_allocator")]
public class Shape extends DisplayObject {
    // The Graphics object, made on the first read of graphics.
    private var _graphics:Graphics;

    public function Shape() {
        super();
    }

    [Native]
    public native function get graphics():Graphics;
}
}
