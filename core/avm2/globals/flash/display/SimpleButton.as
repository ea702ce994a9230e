package flash.display {

import flash.media.SoundTransform;

[Native(instance="globals::flash::display::simple_button::simple_button_allocator")]
public class SimpleButton extends InteractiveObject {
    public function SimpleButton(upState:DisplayObject = null, overState:DisplayObject = null,
                                 downState:DisplayObject = null, hitTestState:DisplayObject = null) {
        super();
        this.init(upState, overState, downState, hitTestState);
    }

    [Native]
    private native function init(upState:DisplayObject, overState:DisplayObject, downState:DisplayObject,
                                 hitTestState:DisplayObject):void;

    [Native]
    public native function get upState():DisplayObject;
    [Native]
    public native function set upState(value:DisplayObject):void;
    [Native]
    public native function get overState():DisplayObject;
    [Native]
    public native function set overState(value:DisplayObject):void;
    [Native]
    public native function get downState():DisplayObject;
    [Native]
    public native function set downState(value:DisplayObject):void;
    [Native]
    public native function get hitTestState():DisplayObject;
    [Native]
    public native function set hitTestState(value:DisplayObject):void;
    [Native]
    public native function get enabled():Boolean;
    [Native]
    public native function set enabled(value:Boolean):void;
    [Native]
    public native function get trackAsMenu():Boolean;
    [Native]
    public native function set trackAsMenu(value:Boolean):void;
    [Native]
    public native function get useHandCursor():Boolean;
    [Native]
    public native function set useHandCursor(value:Boolean):void;
    // The player's global sound transform, as SoundMixer.soundTransform.
    [Native]
    public native function get soundTransform():SoundTransform;
    [Native]
    public native function set soundTransform(value:SoundTransform):void;
}
}
