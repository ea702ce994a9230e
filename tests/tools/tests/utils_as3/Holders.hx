// The holders, enumerations and placeholders of flash.media, flash.net,
// flash.xml and the tool packages, reached by name: the values their rules
// give (constructor defaults, lazily made singletons, fixed answers of the
// devices the player does not offer).
import flash.net.NetConnection;
import flash.net.NetStream;

class Holders {
    static var def:String->Dynamic = untyped __global__["flash.utils.getDefinitionByName"];

    static function make(name:String, ?args:Array<Dynamic>):Dynamic {
        return Type.createInstance(def(name), args == null ? [] : args);
    }

    static function show(what:String, value:Dynamic) {
        trace(what + " " + Std.string(value));
    }

    static function main() {
        var result = def("flash.media.AVResult");
        show("AVResult", make("flash.media.AVResult", [5]).result + " " + result.SUCCESS + " " + result.END_OF_PERIOD + " "
            + result.UNREPORTED_TIME_DISCONTINUITY_FOUND + " " + result.CRYPTO_ALGORITHM_NOT_SUPPORTED + " " + result.CRYPTO_ERROR_UNKNOWN);
        var insertion = make("flash.media.AVInsertionResult", [3, 7, true]);
        show("AVInsertionResult", insertion.result + " " + insertion.periodIndex + " " + insertion.insertedBeforeReadHead);
        var params = make("flash.media.AVNetworkingParams");
        show("AVNetworkingParams", params.forceNativeNetworking + " " + params.readSetCookieHeader + " ["
            + params.appendRandomQueryParameter + "]");
        show("AVPlayState", make("flash.media.AVPlayState", [3]).state + " " + def("flash.media.AVPlayState").TRICK_PLAY);
        var style = make("flash.media.AVCaptionStyle");
        var styles = def("flash.media.AVCaptionStyle");
        show("AVCaptionStyle", style.bottomInset + " [" + style.font + "] " + styles.MONOSPACE_WITH_SERIFS + " "
            + styles.LEFT_DROP_SHADOW + " " + styles.DARK_CYAN);
        var camera = def("flash.media.Camera");
        show("Camera", camera.getCamera() + " " + camera.isSupported + " " + camera.names.length);
        var mic = def("flash.media.Microphone").getMicrophone();
        var st = mic.soundTransform;
        show("Microphone", mic.muted + " " + (st != mic.soundTransform) + " " + st.volume + " " + mic.gain + " ["
            + mic.codec + "] " + Std.isOfType(mic.enhancedOptions, def("flash.media.MicrophoneEnhancedOptions")));
        var id3 = make("flash.media.ID3Info");
        id3.extra = "kept";
        show("ID3Info", id3.extra + " " + id3.album);
        var settings = make("flash.media.VideoStreamSettings");
        show("VideoStreamSettings", settings.width + " " + settings.codec);
        show("media constants", def("flash.media.H264Level").LEVEL_1B + " "
            + def("flash.media.StageVideoAvailabilityReason").WMODE_INCOMPATIBLE);

        var info = make("flash.net.NetStreamInfo");
        show("NetStreamInfo", info.byteCount + " " + info.isLive + " " + info.uri + " " + info.toString());
        show("NetStreamMulticastInfo", "[" + make("flash.net.NetStreamMulticastInfo").toString() + "]");
        var nc = new NetConnection();
        nc.connect(null);
        show("NetStream.info", Std.isOfType(new NetStream(nc).info, def("flash.net.NetStreamInfo")));
        var defaults = def("flash.net.URLRequestDefaults");
        defaults.idleTimeout = 5;
        defaults.userAgent = "agent";
        show("URLRequestDefaults", defaults.idleTimeout + " " + defaults.userAgent + " " + defaults.followRedirects);
        show("NetGroupSendResult", "[" + def("flash.net.NetGroupSendResult").NO_ROUTE + "]");
        var options = make("flash.net.NetStreamPlayOptions");
        options.extra = 1;
        show("NetStreamPlayOptions", options.len + " " + options.offset + " " + options.start + " " + options.streamName + " "
            + options.extra);

        var file = def("flash.filesystem.File");
        show("File", (file.applicationDirectory == file.applicationDirectory) + " "
            + (file.applicationDirectory != file.userDirectory) + " " + file.separator);
        var levels:Dynamic = def("flash.trace.Trace");
        levels.setLevel(3);
        var getLevel:Dynamic = levels.getLevel;
        show("Trace", getLevel() + " " + getLevel(1) + " " + levels.getListener());
        show("StackFrame", make("flash.sampler.StackFrame").toString());
        show("X500DistinguishedName", make("flash.security.X500DistinguishedName").toString());
        show("PrintJobOptions", make("flash.printing.PrintJobOptions", [true]).printAsBitmap + " "
            + make("flash.printing.PrintJobOptions").printAsBitmap + " " + def("flash.printing.PrintJobOrientation").LANDSCAPE);
        show("Accelerometer", def("flash.sensors.Accelerometer").isSupported + " " + make("flash.sensors.Accelerometer").muted);
        show("sampler", def("flash.sampler.getSize")(1) + " " + def("flash.sampler.getInvocationCount")(null, null) + " "
            + def("flash.sampler.getSavedThis")(null));
        show("Telemetry", def("flash.profiler.Telemetry").registerCommandHandler("x", null) + " "
            + def("flash.profiler.Telemetry").spanMarker);
        show("XMLNodeType", def("flash.xml.XMLNodeType").XML_DECLARATION + " " + def("flash.xml.XMLNodeType").CDATA_NODE);
    }
}
