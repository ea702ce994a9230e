// Defaults of URL requests; no request made by the player reads them.
package flash.net {

import __vindle__.stub_getter;
import __vindle__.stub_method;
import __vindle__.stub_setter;

public class URLRequestDefaults {
    private static var _authenticate:Boolean = true;
    private static var _cacheResponse:Boolean = true;
    private static var _followRedirects:Boolean = true;
    private static var _idleTimeout:Number = 0;
    private static var _manageCookies:Boolean = true;
    private static var _useCache:Boolean = true;
    private static var _userAgent:String = null;

    public function URLRequestDefaults() {}

    public static function get authenticate():Boolean {
        return _authenticate;
    }

    public static function set authenticate(value:Boolean):void {
        _authenticate = value;
    }

    public static function get cacheResponse():Boolean {
        return _cacheResponse;
    }

    public static function set cacheResponse(value:Boolean):void {
        _cacheResponse = value;
    }

    public static function get followRedirects():Boolean {
        return _followRedirects;
    }

    public static function set followRedirects(value:Boolean):void {
        _followRedirects = value;
    }

    public static function get idleTimeout():Number {
        return _idleTimeout;
    }

    public static function set idleTimeout(value:Number):void {
        _idleTimeout = value;
    }

    public static function get manageCookies():Boolean {
        return _manageCookies;
    }

    public static function set manageCookies(value:Boolean):void {
        _manageCookies = value;
    }

    public static function get useCache():Boolean {
        return _useCache;
    }

    public static function set useCache(value:Boolean):void {
        _useCache = value;
    }

    public static function get userAgent():String {
        stub_getter("flash.net.URLRequestDefaults", "userAgent");
        return _userAgent;
    }

    public static function set userAgent(value:String):void {
        stub_setter("flash.net.URLRequestDefaults", "userAgent");
        _userAgent = value;
    }

    public static function setLoginCredentialsForHost(hostname:String, user:String, password:String):void {
        stub_method("flash.net.URLRequestDefaults", "setLoginCredentialsForHost");
    }
}

}
