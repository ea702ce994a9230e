// Every event class's string form and clone: the line of the event, then the
// line of its clone, then the fields the string form leaves out where a clone
// keeps or drops them.
import flash.events.*;
import flash.ui.*;

class EventTexts {
    static function show(label:String, e:Event, ?extra:Event->String) {
        var c = e.clone();
        trace(label + " " + e.toString());
        trace("  clone " + c.toString());
        if (extra != null) trace("  " + extra(c));
    }

    static function main() {
        var error = new flash.errors.Error("boom");
        show("Event", new Event("change"));
        show("Event.flags", new Event("a", true, true));
        show("MouseEvent", new MouseEvent("click", true, false, 10, 5, null, true, false, true, true, -3),
            function(c) {
                var m:MouseEvent = cast c;
                return "movementX=" + m.movementX + " isMouseEvent=" + Std.is(c, MouseEvent);
            });
        show("MouseEvent.defaults", new MouseEvent("mouseMove"));
        var halfNaN = new MouseEvent("mouseMove", true, false, 7, Math.NaN);
        trace("MouseEvent.halfNaN stageX=" + halfNaN.stageX + " stageY=" + halfNaN.stageY);
        show("TouchEvent", new TouchEvent("touchBegin", true, false, 3, true, 1.5, 2.5, 4, 5, 0.5, null, false, true, false));
        show("TouchEvent.defaults", new TouchEvent("touchEnd"));
        show("GestureEvent", new GestureEvent("gestureTwoFingerTap", true, false, "begin", 1, 2, true, false, false));
        var zoom = new TransformGestureEvent("gestureZoom", true, false, "update", 1, 2, 1.5, 2, 45, 3, 4, false, true, false);
        zoom.velocity = 7;
        show("TransformGestureEvent", zoom, function(c) return "isTransform=" + Std.is(c, TransformGestureEvent));
        var tap = new PressAndTapGestureEvent("gesturePressAndTap", true, false, "end", 1, 2, 3, 4, false, false, true);
        show("PressAndTapGestureEvent", tap, function(c) {
            var p:PressAndTapGestureEvent = cast c;
            return "tapStageX=" + p.tapStageX + " tapStageY=" + p.tapStageY;
        });
        show("KeyboardEvent", new KeyboardEvent("keyDown", true, false, 65, 65, cast 1, true, false, true));
        var focus = new FocusEvent("focusIn", true, false, null, true, 9);
        untyped focus.direction = "top";
        show("FocusEvent", focus, function(c) {
            var f:FocusEvent = cast c;
            return "direction=" + untyped f.direction;
        });
        show("TextEvent", new TextEvent("link", true, false, "event:x"));
        show("ErrorEvent", new ErrorEvent("error", false, false, "m", 7), function(c) {
            var f:ErrorEvent = cast c;
            return "errorID=" + f.errorID;
        });
        var data = new DataEvent("data", false, false, "x");
        show("DataEvent", data);
        data.data = "y";
        trace("  text after data=y: " + data.text);
        show("IOErrorEvent", new IOErrorEvent("ioError", false, false, "t", 2032), function(c) {
            var f:ErrorEvent = cast c;
            return "errorID=" + f.errorID;
        });
        show("SecurityErrorEvent", new SecurityErrorEvent("securityError", false, false, "s", 2048));
        show("AsyncErrorEvent", new AsyncErrorEvent("asyncError", false, false, "t", error));
        var uncaught = new UncaughtErrorEvent();
        show("UncaughtErrorEvent", uncaught, function(c) {
            var u:UncaughtErrorEvent = cast c;
            return "text=\"" + u.text + "\" errorID=" + u.errorID;
        });
        show("UncaughtErrorEvent.error", new UncaughtErrorEvent("uncaughtError", true, true, error));
        show("FullScreenEvent", new FullScreenEvent("fullScreen", false, false, true, true), function(c) {
            var f:FullScreenEvent = cast c;
            return "activating=" + f.activating;
        });
        show("ActivityEvent", new ActivityEvent("activity", false, false, true));
        show("ProgressEvent", new ProgressEvent("progress", false, false, 5, 10));
        var http = new HTTPStatusEvent("httpStatus", false, false, 404, true);
        http.responseURL = "u";
        show("HTTPStatusEvent", http, function(c) {
            var h:HTTPStatusEvent = cast c;
            return "responseURL=" + h.responseURL + " responseHeaders=" + h.responseHeaders;
        });
        show("NetStatusEvent", new NetStatusEvent("netStatus", false, false, {code: "c"}));
        show("StatusEvent", new StatusEvent("status", false, false, "c", "l"));
        show("SyncEvent", new SyncEvent("sync", false, false, [1, 2]));
        show("GameInputEvent", new GameInputEvent("deviceAdded"));
        show("ContextMenuEvent", new ContextMenuEvent("menuSelect"));
        show("TimerEvent", new TimerEvent("timer"));
        show("OutputProgressEvent", new OutputProgressEvent("outputProgress", false, false, 1, 2));
        show("SampleDataEvent", new SampleDataEvent("sampleData", false, false, 44));
        show("ThrottleEvent", new ThrottleEvent(cast "throttle", false, false, cast "pause", 0));
        show("NetDataEvent", new NetDataEvent("mediaTypeData", false, false, 12));
        show("AccelerometerEvent", new AccelerometerEvent("update", false, false, 1, 2, 3, 4));
        show("ShaderEvent", new ShaderEvent("complete"));
        show("StageVideoEvent", new StageVideoEvent("renderState", false, false, "accelerated"));
        show("StageVideoAvailabilityEvent", new StageVideoAvailabilityEvent("stageVideoAvailability", false, false, "available"));
        show("VideoEvent", new VideoEvent("renderState", false, false, "software"));
        show("VideoTextureEvent", new VideoTextureEvent("renderState", false, false, "software"));
        show("AudioOutputChangeEvent", new AudioOutputChangeEvent("audioOutputChange", false, false, "deviceChange"));
        show("AVHTTPStatusEvent", new AVHTTPStatusEvent("avHttpResponseStatus", false, false, 200, "u"));
        show("AVPauseAtPeriodEndEvent", new AVPauseAtPeriodEndEvent("avPauseAtPeriodEnd", false, false, 3));
        show("AVStreamSwitchEvent", new AVStreamSwitchEvent("avStreamSwitch", false, false, 1.5, 1, 800, "d", 2));
        show("DRMLicenseRequestEvent", new DRMLicenseRequestEvent("licenseRequest", false, false, "s"));
        show("DRMAuthenticationCompleteEvent", new DRMAuthenticationCompleteEvent("authenticationComplete", false, false, "s", "d"));
        show("DRMReturnVoucherCompleteEvent", new DRMReturnVoucherCompleteEvent("returnVoucherComplete", false, false, "s", "l", "p", 2));
        show("DRMAuthenticationErrorEvent", new DRMAuthenticationErrorEvent("authenticationError", false, false, "t", 3, 4, "s", "d"), function(c) {
            var d:DRMAuthenticationErrorEvent = cast c;
            return "errorID=" + d.errorID + " subErrorID=" + d.subErrorID + " serverURL=" + d.serverURL + " domain=" + d.domain;
        });
        show("DRMReturnVoucherErrorEvent", new DRMReturnVoucherErrorEvent("returnVoucherError", false, false, "t", 3, 4, "s", "l", "p"));
        show("NetFilterEvent", new NetFilterEvent("x"));
        show("SoftKeyboardEvent", new SoftKeyboardEvent("softKeyboardActivate", false, false, null, "userTriggered"));
        show("IMEEvent", new IMEEvent("imeComposition", false, false, "t"), function(c) return "isIME=" + Std.is(c, IMEEvent) + " isText=" + Std.is(c, TextEvent));
        show("NetMonitorEvent", new NetMonitorEvent("netStreamCreate"));
        show("DRMAuthenticateEvent", new DRMAuthenticateEvent("drmAuthenticate", false, false, "h", "u", "p", "r", "drm"), function(c) {
            var d:DRMAuthenticateEvent = cast c;
            return "usernamePrompt=" + d.usernamePrompt + " passwordPrompt=" + d.passwordPrompt + " netstream=" + d.netstream;
        });
        show("DRMDeviceGroupEvent", new DRMDeviceGroupEvent("addToDeviceGroupComplete"));
        show("DRMDeviceGroupErrorEvent", new DRMDeviceGroupErrorEvent("addToDeviceGroupError", false, false, "t", 3, 4, null, true, false), function(c) {
            var d:DRMDeviceGroupErrorEvent = cast c;
            return "errorID=" + d.errorID + " subErrorID=" + d.subErrorID + " systemUpdateNeeded=" + d.systemUpdateNeeded;
        });
        show("DRMErrorEvent", new DRMErrorEvent("drmError", false, false, "t", 3, 4, null, false, true), function(c) {
            var d:DRMErrorEvent = cast c;
            return "drmUpdateNeeded=" + d.drmUpdateNeeded + " contentData=" + d.contentData;
        });
        show("DRMErrorEvent.defaults", new DRMErrorEvent());
        show("DRMStatusEvent", new DRMStatusEvent("drmStatus", false, false, null, null, true), function(c) {
            var d:DRMStatusEvent = cast c;
            return "isLocal=" + d.isLocal + " voucher=" + d.voucher;
        });
        var metadata = new DRMMetadataEvent("drmMetadata", false, false, null, 7);
        show("DRMMetadataEvent", metadata);
        trace("  timestamp=" + metadata.timestamp + " hasContentData=" + (metadata.drmMetadata != null));
        var manifest = new AVManifestLoadEvent("avManifestLoad", false, false, 5, 1, 2, 1.5);
        show("AVManifestLoadEvent", manifest);
        trace("  result=" + manifest.result.result + " userData=" + manifest.userData + " handle=" + manifest.handle + " duration=" + manifest.duration);
        var playState = new AVPlayStateEvent("avPlayState", false, false, 3);
        show("AVPlayStateEvent", playState);
        trace("  state=" + playState.playState.state);
        var status = new AVStatusEvent("avStatus", false, false, AVStatusEvent.BUFFER_STATE, 2, "d");
        show("AVStatusEvent", status);
        trace("  notificationType=" + status.notificationType + " result=" + status.result.result + " description=" + status.description);
        // Stage coordinates through the target's matrix, inside a listener and
        // after the dispatch.
        var box = new flash.display.Sprite();
        box.x = 100;
        box.y = 50;
        flash.Lib.current.addChild(box);
        var half = new flash.display.Sprite();
        half.scaleX = 0.5;
        half.scaleY = 0.5;
        flash.Lib.current.addChild(half);
        var seen = function(e:Event) {
            var m:Dynamic = e;
            trace("  listener phase=" + e.eventPhase + " stageX=" + m.stageX + " stageY=" + m.stageY);
        };
        box.addEventListener("click", seen);
        box.addEventListener("touchTap", seen);
        box.addEventListener("gestureTwoFingerTap", seen);
        half.addEventListener("click", seen);
        var click = new MouseEvent("click", false, false, 10, 5);
        box.dispatchEvent(click);
        trace("stage MouseEvent after phase=" + click.eventPhase + " stageX=" + click.stageX + " stageY=" + click.stageY);
        click.localX = 20;
        trace("  localX=20 stageX=" + click.stageX);
        var touch = new TouchEvent("touchTap", false, false, 1, true, -4, 0.5);
        box.dispatchEvent(touch);
        trace("stage TouchEvent after stageX=" + touch.stageX + " stageY=" + touch.stageY);
        var gesture = new GestureEvent("gestureTwoFingerTap", false, false, null, 1, 2);
        box.dispatchEvent(gesture);
        var pressTap = new PressAndTapGestureEvent("gesturePressAndTap", false, false, null, 1, 2, 30, 40);
        box.addEventListener("gesturePressAndTap", function(e:Event) {
            var p:PressAndTapGestureEvent = cast e;
            trace("  listener tapStageX=" + p.tapStageX + " tapStageY=" + p.tapStageY + " stageX=" + p.stageX);
        });
        box.dispatchEvent(pressTap);
        var scaled = new MouseEvent("click", false, false, 0.15, 0.01);
        half.dispatchEvent(scaled);
        var tiny = new MouseEvent("click", false, false, 0.01, 7);
        flash.Lib.current.addEventListener("click", seen);
        flash.Lib.current.dispatchEvent(tiny);
        trace("stage at the origin stageX=" + tiny.stageX + " stageY=" + tiny.stageY);
        var plain = new MouseEvent("click", false, false, 3, 4);
        var dispatcher = new EventDispatcher();
        dispatcher.addEventListener("click", seen);
        dispatcher.dispatchEvent(plain);
        trace("plain dispatcher stageX=" + plain.stageX + " stageY=" + plain.stageY);
        var flipped = new MouseEvent("click", false, false, -3, 4);
        trace("no target stageX=" + (1 / flipped.stageX) + " infinite=" + new MouseEvent("click", false, false, Math.POSITIVE_INFINITY, 1).stageX);
        // Where AS3 dispatch parts from the DOM's: a capture listener on the
        // target is not called, and priorities order the listeners.
        var own = new flash.display.Sprite();
        flash.Lib.current.addChild(own);
        own.addEventListener("ev", function(e:Event) trace("  capture at the target"), true);
        own.addEventListener("ev", function(e:Event) trace("  priority 0"));
        own.addEventListener("ev", function(e:Event) trace("  priority 5 first"), false, 5);
        own.addEventListener("ev", function(e:Event) trace("  priority -1"), false, -1);
        own.addEventListener("ev", function(e:Event) trace("  priority 5 second"), false, 5);
        trace("apart " + own.dispatchEvent(new Event("ev")));
        // Constants the classes share with the player's own events.
        trace("EventPhase " + EventPhase.CAPTURING_PHASE + " " + EventPhase.AT_TARGET + " " + EventPhase.BUBBLING_PHASE);
        trace("GesturePhase " + GesturePhase.ALL + " " + GesturePhase.BEGIN + " " + GesturePhase.END + " " + GesturePhase.UPDATE);
        trace("Event " + Event.ACTIVATE + " " + Event.FRAME_CONSTRUCTED + " " + Event.TEXT_INTERACTION_MODE_CHANGE + " " + Event.WORKER_STATE);
    }
}
