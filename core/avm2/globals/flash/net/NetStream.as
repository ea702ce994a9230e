// A video file played from a URL; the player's stream does the fetching,
// decoding, timing and status reports. The members the player does not
// implement record a stub and answer a fixed value.
package flash.net {

import __vindle__.stub_getter;
import __vindle__.stub_method;
import __vindle__.stub_setter;
import flash.events.EventDispatcher;
import flash.media.SoundTransform;
import flash.utils.ByteArray;

[Native(instance="globals::flash::net::net_stream::netstream_allocator")]
public class NetStream extends EventDispatcher {
    public static const CONNECT_TO_FMS:String = "connectToFMS";
    public static const DIRECT_CONNECTIONS:String = "directConnections";

    public function NetStream(connection:NetConnection, peerID:String = "connectToFMS") {
        super();
    }

    [Native]
    public native function play(...rest):*;
    [Native]
    public native function pause():*;
    [Native]
    public native function resume():*;
    [Native]
    public native function togglePause():*;
    [Native]
    public native function seek(offset:Number):*;
    [Native]
    public native function get bytesLoaded():uint;
    [Native]
    public native function get bytesTotal():uint;
    [Native]
    public native function get time():Number;
    [Native]
    public native function get client():Object;
    [Native]
    public native function set client(value:Object):void;
    public function appendBytes(bytes:ByteArray):void {
        stub_method("flash.net.NetStream", "appendBytes");
    }
    public function appendBytesAction(netStreamAppendBytesAction:String):void {
        stub_method("flash.net.NetStream", "appendBytesAction");
    }
    public function attach(connection:NetConnection):void {
        stub_method("flash.net.NetStream", "attach");
    }
    public function attachAudio(microphone:Object):void {
        stub_method("flash.net.NetStream", "attachAudio");
    }
    public function attachCamera(theCamera:Object, snapshotMilliseconds:int = -1):void {
        stub_method("flash.net.NetStream", "attachCamera");
    }
    public function close():void {
        stub_method("flash.net.NetStream", "close");
    }
    public function dispose():void {
        stub_method("flash.net.NetStream", "dispose");
    }
    public function play2(param:Object):void {
        stub_method("flash.net.NetStream", "play2");
    }
    public function preloadEmbeddedData(param:Object):void {
        stub_method("flash.net.NetStream", "preloadEmbeddedData");
    }
    public function publish(name:String = null, type:String = null):void {
        stub_method("flash.net.NetStream", "publish");
    }
    public function receiveAudio(flag:Boolean):void {
        stub_method("flash.net.NetStream", "receiveAudio");
    }
    public function receiveVideo(flag:Boolean):void {
        stub_method("flash.net.NetStream", "receiveVideo");
    }
    public function receiveVideoFPS(FPS:Number):void {
        stub_method("flash.net.NetStream", "receiveVideoFPS");
    }
    public function send(handlerName:String, ...args):void {
        stub_method("flash.net.NetStream", "send");
    }
    public function setDRMAuthenticationCredentials(userName:String, password:String, type:String):void {
        stub_method("flash.net.NetStream", "setDRMAuthenticationCredentials");
    }
    public function step(frames:int):void {
        stub_method("flash.net.NetStream", "step");
    }
    public static function resetDRMVouchers():void {
        stub_method("flash.net.NetStream", "resetDRMVouchers");
    }
    public function get audioReliable():Boolean {
        stub_getter("flash.net.NetStream", "audioReliable");
        return false;
    }
    public function set audioReliable(value:Boolean):void {
        stub_setter("flash.net.NetStream", "audioReliable");
    }
    public function get audioSampleAccess():Boolean {
        stub_getter("flash.net.NetStream", "audioSampleAccess");
        return false;
    }
    public function set audioSampleAccess(value:Boolean):void {
        stub_setter("flash.net.NetStream", "audioSampleAccess");
    }
    public function get checkPolicyFile():Boolean {
        stub_getter("flash.net.NetStream", "checkPolicyFile");
        return false;
    }
    public function set checkPolicyFile(value:Boolean):void {
        stub_setter("flash.net.NetStream", "checkPolicyFile");
    }
    public function get dataReliable():Boolean {
        stub_getter("flash.net.NetStream", "dataReliable");
        return false;
    }
    public function set dataReliable(value:Boolean):void {
        stub_setter("flash.net.NetStream", "dataReliable");
    }
    public function get inBufferSeek():Boolean {
        stub_getter("flash.net.NetStream", "inBufferSeek");
        return false;
    }
    public function set inBufferSeek(value:Boolean):void {
        stub_setter("flash.net.NetStream", "inBufferSeek");
    }
    public function get multicastAvailabilitySendToAll():Boolean {
        stub_getter("flash.net.NetStream", "multicastAvailabilitySendToAll");
        return false;
    }
    public function set multicastAvailabilitySendToAll(value:Boolean):void {
        stub_setter("flash.net.NetStream", "multicastAvailabilitySendToAll");
    }
    public function get useJitterBuffer():Boolean {
        stub_getter("flash.net.NetStream", "useJitterBuffer");
        return false;
    }
    public function set useJitterBuffer(value:Boolean):void {
        stub_setter("flash.net.NetStream", "useJitterBuffer");
    }
    public function get videoReliable():Boolean {
        stub_getter("flash.net.NetStream", "videoReliable");
        return false;
    }
    public function set videoReliable(value:Boolean):void {
        stub_setter("flash.net.NetStream", "videoReliable");
    }
    public function get videoSampleAccess():Boolean {
        stub_getter("flash.net.NetStream", "videoSampleAccess");
        return false;
    }
    public function set videoSampleAccess(value:Boolean):void {
        stub_setter("flash.net.NetStream", "videoSampleAccess");
    }
    public function get useHardwareDecoder():Boolean {
        stub_getter("flash.net.NetStream", "useHardwareDecoder");
        return true;
    }
    public function set useHardwareDecoder(value:Boolean):void {
        stub_setter("flash.net.NetStream", "useHardwareDecoder");
    }
    public function get backBufferLength():Number {
        stub_getter("flash.net.NetStream", "backBufferLength");
        return 0;
    }
    public function get backBufferTime():Number {
        stub_getter("flash.net.NetStream", "backBufferTime");
        return 0;
    }
    public function set backBufferTime(value:Number):void {
        stub_setter("flash.net.NetStream", "backBufferTime");
    }
    public function get bufferLength():Number {
        stub_getter("flash.net.NetStream", "bufferLength");
        return 0;
    }
    public function get bufferTime():Number {
        stub_getter("flash.net.NetStream", "bufferTime");
        return 0;
    }
    public function set bufferTime(value:Number):void {
        stub_setter("flash.net.NetStream", "bufferTime");
    }
    public function get bufferTimeMax():Number {
        stub_getter("flash.net.NetStream", "bufferTimeMax");
        return 0;
    }
    public function set bufferTimeMax(value:Number):void {
        stub_setter("flash.net.NetStream", "bufferTimeMax");
    }
    public function get currentFPS():Number {
        stub_getter("flash.net.NetStream", "currentFPS");
        return 0;
    }
    public function get liveDelay():Number {
        stub_getter("flash.net.NetStream", "liveDelay");
        return 0;
    }
    public function get maxPauseBufferTime():Number {
        stub_getter("flash.net.NetStream", "maxPauseBufferTime");
        return 0;
    }
    public function set maxPauseBufferTime(value:Number):void {
        stub_setter("flash.net.NetStream", "maxPauseBufferTime");
    }
    public function get multicastAvailabilityUpdatePeriod():Number {
        stub_getter("flash.net.NetStream", "multicastAvailabilityUpdatePeriod");
        return 0;
    }
    public function set multicastAvailabilityUpdatePeriod(value:Number):void {
        stub_setter("flash.net.NetStream", "multicastAvailabilityUpdatePeriod");
    }
    public function get multicastFetchPeriod():Number {
        stub_getter("flash.net.NetStream", "multicastFetchPeriod");
        return 0;
    }
    public function set multicastFetchPeriod(value:Number):void {
        stub_setter("flash.net.NetStream", "multicastFetchPeriod");
    }
    public function get multicastPushNeighborLimit():Number {
        stub_getter("flash.net.NetStream", "multicastPushNeighborLimit");
        return 0;
    }
    public function set multicastPushNeighborLimit(value:Number):void {
        stub_setter("flash.net.NetStream", "multicastPushNeighborLimit");
    }
    public function get multicastRelayMarginDuration():Number {
        stub_getter("flash.net.NetStream", "multicastRelayMarginDuration");
        return 0;
    }
    public function set multicastRelayMarginDuration(value:Number):void {
        stub_setter("flash.net.NetStream", "multicastRelayMarginDuration");
    }
    public function get multicastWindowDuration():Number {
        stub_getter("flash.net.NetStream", "multicastWindowDuration");
        return 0;
    }
    public function set multicastWindowDuration(value:Number):void {
        stub_setter("flash.net.NetStream", "multicastWindowDuration");
    }
    public function get objectEncoding():uint {
        stub_getter("flash.net.NetStream", "objectEncoding");
        return 0;
    }
    public function get farID():String {
        stub_getter("flash.net.NetStream", "farID");
        return "";
    }
    public function get farNonce():String {
        stub_getter("flash.net.NetStream", "farNonce");
        return "";
    }
    public function get nearNonce():String {
        stub_getter("flash.net.NetStream", "nearNonce");
        return "";
    }
    public function get peerStreams():Array {
        stub_getter("flash.net.NetStream", "peerStreams");
        return [];
    }
    public function get soundTransform():SoundTransform {
        stub_getter("flash.net.NetStream", "soundTransform");
        return new SoundTransform();
    }
    public function set soundTransform(value:SoundTransform):void {
        stub_setter("flash.net.NetStream", "soundTransform");
    }
    public function get videoStreamSettings():Object {
        stub_getter("flash.net.NetStream", "videoStreamSettings");
        return null;
    }
    public function set videoStreamSettings(value:Object):void {
        stub_setter("flash.net.NetStream", "videoStreamSettings");
    }
    // Empty statistics: nothing fills the holders.
    public function get info():NetStreamInfo {
        stub_getter("flash.net.NetStream", "info");
        return new NetStreamInfo();
    }
    public function get multicastInfo():NetStreamMulticastInfo {
        stub_getter("flash.net.NetStream", "multicastInfo");
        return new NetStreamMulticastInfo();
    }
}

}
