// Movies talking by name: one LocalConnection listens (connect), another
// sends a method call to that name; the player delivers it on the next frame.
package flash.net {

import __vindle__.stub_method;
import flash.events.EventDispatcher;

[Native(instance="local_connection_allocator")]
public class LocalConnection extends EventDispatcher {
    public function LocalConnection() {
        super();
    }

    public static function get isSupported():Boolean {
        return true;
    }

    public function allowDomain(...domains):void {
        stub_method("flash.net.LocalConnection", "allowDomain");
    }

    public function allowInsecureDomain(...domains):void {
        stub_method("flash.net.LocalConnection", "allowInsecureDomain");
    }

    [Native]
    public native function get domain():String;
    [Native]
    public native function connect(connectionName:String):void;
    [Native]
    public native function send(connectionName:String, methodName:String, ...rest):void;
    [Native]
    public native function close():void;
    [Native]
    public native function get client():Object;
    [Native]
    public native function set client(value:Object):void;
}

}
