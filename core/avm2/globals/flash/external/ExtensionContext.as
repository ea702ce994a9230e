// Native extensions are not supported: contexts can be made but do nothing.
package flash.external {

import __vindle__.stub_method;
import flash.events.EventDispatcher;

public final class ExtensionContext extends EventDispatcher {
    public static function createExtensionContext(extensionID:String, contextType:String):ExtensionContext {
        stub_method("flash.external.ExtensionContext", "createExtensionContext");
        return new ExtensionContext();
    }

    public function call(functionName:String, ...args):Object {
        stub_method("flash.external.ExtensionContext", "call");
        return null;
    }
}

}
