package flash.filters {

public class BitmapFilter {
    public function BitmapFilter() {
        super();
    }

    public function clone():BitmapFilter {
        return null;
    }
}
}
