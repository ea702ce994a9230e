// A local connection (connected to null) or a Flash Remoting connection to an
// HTTP(S) gateway, over which call() sends AMF0 calls answered through a
// Responder. The registry of the player's connections does the exchange.
package flash.net {

import flash.events.EventDispatcher;

[Native(instance="net_connection_allocator")]
public class NetConnection extends EventDispatcher {
    private static var _defaultObjectEncoding:uint = 3;

    private var _objectEncoding:uint;
    private var _client:Object;
    private var _maxPeerConnections:uint = 8;
    private var _proxyType:String = "none";

    public function NetConnection() {
        super();
        this._objectEncoding = NetConnection._defaultObjectEncoding;
        this._client = this;
    }

    public static function get defaultObjectEncoding():uint {
        return NetConnection._defaultObjectEncoding;
    }

    public static function set defaultObjectEncoding(value:uint):void {
        NetConnection._defaultObjectEncoding = value;
    }

    public function get objectEncoding():uint {
        return this._objectEncoding;
    }

    public function set objectEncoding(value:uint):void {
        this._objectEncoding = value;
    }

    public function get client():Object {
        return this._client;
    }

    public function set client(value:Object):void {
        this._client = value;
    }

    public function get maxPeerConnections():uint {
        return this._maxPeerConnections;
    }

    public function set maxPeerConnections(value:uint):void {
        this._maxPeerConnections = value;
    }

    public function get proxyType():String {
        return this._proxyType;
    }

    public function set proxyType(value:String):void {
        this._proxyType = value;
    }

    public function get unconnectedPeerStreams():Array {
        if (!this.connected) {
            throw new ArgumentError("Error #2126: NetConnection object must be connected.", 2126);
        }
        return [];
    }

    [Native]
    public native function connect(command:String, ...rest):void;
    [Native]
    public native function addHeader(operation:String, mustUnderstand:Boolean = false, param:Object = null):void;
    [Native]
    public native function call(command:String, responder:Responder, ...rest):void;
    [Native]
    public native function close():void;
    [Native]
    public native function get connected():Boolean;
    [Native]
    public native function get uri():String;
    [Native]
    public native function get connectedProxyType():String;
    [Native]
    public native function get farID():String;
    [Native]
    public native function get nearID():String;
    [Native]
    public native function get farNonce():String;
    [Native]
    public native function get nearNonce():String;
    [Native]
    public native function get protocol():String;
    [Native]
    public native function get usingTLS():Boolean;
}

}
