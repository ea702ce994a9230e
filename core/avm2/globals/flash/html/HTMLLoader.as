// An HTML view; not offered.
package flash.html {

import __vindle__.stub_constructor;
import flash.display.Sprite;

public class HTMLLoader extends Sprite {
    public function HTMLLoader() {
        super();
        stub_constructor("flash.html.HTMLLoader");
    }
}

}
