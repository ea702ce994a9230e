package flash.display {

import __vindle__.stub_getter;
import __vindle__.stub_method;
import __vindle__.stub_setter;
import flash.errors.IllegalOperationError;
import flash.events.Event;
import flash.events.EventDispatcher;
import flash.events.UncaughtErrorEvents;
import flash.system.ApplicationDomain;
import flash.utils.ByteArray;

[Native(instance="abstract_class_allocator")]
public class LoaderInfo extends EventDispatcher {
    public function LoaderInfo() {
        super();
    }

    override public function dispatchEvent(event:Event):Boolean {
        throw new IllegalOperationError("Error #2118: The LoaderInfo class does not implement this method.", 2118);
    }

    public function get parentSandboxBridge():Object {
        stub_getter("flash.display.LoaderInfo", "parentSandboxBridge");
        return null;
    }

    public function set parentSandboxBridge(value:Object):void {
        stub_setter("flash.display.LoaderInfo", "parentSandboxBridge");
    }

    public function get childSandboxBridge():Object {
        stub_getter("flash.display.LoaderInfo", "childSandboxBridge");
        return null;
    }

    public function set childSandboxBridge(value:Object):void {
        stub_setter("flash.display.LoaderInfo", "childSandboxBridge");
    }

    public static function getLoaderInfoByDefinition(object:Object):LoaderInfo {
        stub_method("flash.display.LoaderInfo", "getLoaderInfoByDefinition");
        return null;
    }

    [Native]
    public native function get actionScriptVersion():uint;
    [Native]
    public native function get applicationDomain():ApplicationDomain;
    [Native]
    public native function get bytes():ByteArray;
    [Native]
    public native function get bytesLoaded():uint;
    [Native]
    public native function get bytesTotal():uint;
    [Native]
    public native function get childAllowsParent():Boolean;
    [Native]
    public native function get content():DisplayObject;
    [Native]
    public native function get contentType():String;
    [Native]
    public native function get frameRate():Number;
    [Native]
    public native function get height():int;
    [Native]
    public native function get isURLInaccessible():Boolean;
    [Native]
    public native function get loader():Loader;
    [Native]
    public native function get loaderURL():String;
    [Native]
    public native function get parameters():Object;
    [Native]
    public native function get parentAllowsChild():Boolean;
    [Native]
    public native function get sameDomain():Boolean;
    [Native]
    public native function get sharedEvents():EventDispatcher;
    [Native]
    public native function get swfVersion():uint;
    [Native]
    public native function get uncaughtErrorEvents():UncaughtErrorEvents;
    [Native]
    public native function get url():String;
    [Native]
    public native function get width():int;
}
}
