package flash.desktop {

import __vindle__.stub_getter;

public class InteractiveIcon extends Icon {
    public function InteractiveIcon() {
        super();
    }

    public function get width():int {
        stub_getter("flash.desktop.InteractiveIcon", "width");
        return 64;
    }

    public function get height():int {
        stub_getter("flash.desktop.InteractiveIcon", "height");
        return 64;
    }
}
}
