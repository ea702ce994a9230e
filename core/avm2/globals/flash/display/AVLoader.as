package flash.display {

import __vindle__.stub_method;
import flash.net.URLRequest;
import flash.system.LoaderContext;

public final class AVLoader extends Loader {
    public function AVLoader() {
        super();
    }

    override public function load(request:URLRequest, context:LoaderContext = null):void {
        stub_method("flash.display.AVLoader", "load");
    }
}
}
