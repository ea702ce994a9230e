package flash.events {

[Native(instance="event_allocator")]
public class Event {
    public static const ACTIVATE:String = "activate";
    public static const ADDED:String = "added";
    public static const ADDED_TO_STAGE:String = "addedToStage";
    public static const BROWSER_ZOOM_CHANGE:String = "browserZoomChange";
    public static const CANCEL:String = "cancel";
    public static const CHANGE:String = "change";
    public static const CLEAR:String = "clear";
    public static const CLOSE:String = "close";
    public static const CLOSING:String = "closing";
    public static const COMPLETE:String = "complete";
    public static const CONNECT:String = "connect";
    public static const COPY:String = "copy";
    public static const CUT:String = "cut";
    public static const DEACTIVATE:String = "deactivate";
    public static const ENTER_FRAME:String = "enterFrame";
    public static const FRAME_CONSTRUCTED:String = "frameConstructed";
    public static const EXITING:String = "exiting";
    public static const EXIT_FRAME:String = "exitFrame";
    public static const FRAME_LABEL:String = "frameLabel";
    public static const ID3:String = "id3";
    public static const INIT:String = "init";
    public static const MOUSE_LEAVE:String = "mouseLeave";
    public static const OPEN:String = "open";
    public static const PASTE:String = "paste";
    public static const REMOVED:String = "removed";
    public static const REMOVED_FROM_STAGE:String = "removedFromStage";
    public static const RENDER:String = "render";
    public static const RESIZE:String = "resize";
    public static const SCROLL:String = "scroll";
    public static const TEXT_INTERACTION_MODE_CHANGE:String = "textInteractionModeChange";
    public static const SELECT:String = "select";
    public static const SELECT_ALL:String = "selectAll";
    public static const SOUND_COMPLETE:String = "soundComplete";
    public static const TAB_CHILDREN_CHANGE:String = "tabChildrenChange";
    public static const TAB_ENABLED_CHANGE:String = "tabEnabledChange";
    public static const TAB_INDEX_CHANGE:String = "tabIndexChange";
    public static const UNLOAD:String = "unload";
    public static const FULLSCREEN:String = "fullScreen";
    public static const CONTEXT3D_CREATE:String = "context3DCreate";
    public static const TEXTURE_READY:String = "textureReady";
    public static const VIDEO_FRAME:String = "videoFrame";
    public static const SUSPEND:String = "suspend";
    public static const CHANNEL_MESSAGE:String = "channelMessage";
    public static const CHANNEL_STATE:String = "channelState";
    public static const WORKER_STATE:String = "workerState";

    public function Event(type:String, bubbles:Boolean = false, cancelable:Boolean = false) {
        super();
        this.init(type, bubbles, cancelable);
    }

    [Native]
    private native function init(type:String, bubbles:Boolean = false, cancelable:Boolean = false):void;

    [Native]
    public native function get bubbles():Boolean;

    [Native]
    public native function get cancelable():Boolean;

    [Native]
    public native function get currentTarget():Object;

    [Native]
    public native function get eventPhase():uint;

    [Native]
    public native function get target():Object;

    [Native]
    public native function get type():String;

    public function clone():Event {
        return new Event(this.type, this.bubbles, this.cancelable);
    }

    public function toString():String {
        return this.formatToString("Event", "type", "bubbles", "cancelable", "eventPhase");
    }

    // "[Head name=value ...]": String values are quoted, everything else is
    // shown in its string form.
    public function formatToString(className:String, ...rest):String {
        var text:String = "[" + className;
        var name:String;
        var value:*;
        for each (name in rest) {
            value = this[name];
            if (value is String) {
                text += " " + name + "=\"" + value + "\"";
            } else {
                text += " " + name + "=" + value;
            }
        }
        return text + "]";
    }

    [Native]
    public native function isDefaultPrevented():Boolean;

    [Native]
    public native function preventDefault():void;

    [Native]
    public native function stopPropagation():void;

    [Native]
    public native function stopImmediatePropagation():void;
}
}
