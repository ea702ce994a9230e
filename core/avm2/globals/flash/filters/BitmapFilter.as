package flash.filters {

[Native(instance="globals::flash::filters::bitmap_filter::bitmap_filter_allocator")]
public class BitmapFilter {
    public function BitmapFilter() {
        super();
    }

    public function clone():BitmapFilter {
        return null;
    }
}
}
