package flash.display {

import flash.display3D.Context3D;
import flash.display3D.Context3DProfile;
import flash.events.EventDispatcher;

// One of the stage's four Stage3D layers. A request only records the wanted
// profile; the frame loop makes the context at the next frame and announces it
// with "context3DCreate", or its failure with an "error" event.
[Native(instance="abstract_class_allocator")]
public class Stage3D extends EventDispatcher {
    public function Stage3D() {
        super();
    }

    [Native] public native function get context3D():Context3D;
    [Native] public native function get visible():Boolean;
    [Native] public native function set visible(value:Boolean):void;
    [Native] public native function get x():Number;
    [Native] public native function set x(value:Number):void;
    [Native] public native function get y():Number;
    [Native] public native function set y(value:Number):void;

    public function requestContext3D(context3DRenderMode:String = "auto", profile:String = "baseline"):void {
        this.checkProfile(profile);
        var profiles:Vector.<String> = new Vector.<String>();
        profiles.push(profile);
        this.requestContext3D_internal(context3DRenderMode, profiles);
    }

    public function requestContext3DMatchingProfiles(profiles:Vector.<String>):void {
        var copy:Vector.<String> = profiles.concat();
        if (copy.length == 0) {
            throw new ArgumentError("Error #2008: Parameter profiles must be one of the accepted values.", 2008);
        }
        for (var i:int = 0; i < copy.length; i++) {
            this.checkProfile(copy[i]);
        }
        this.requestContext3D_internal("auto", copy);
    }

    private function checkProfile(profile:String):void {
        var accepted:Array = [Context3DProfile.BASELINE, Context3DProfile.BASELINE_CONSTRAINED,
                              Context3DProfile.BASELINE_EXTENDED, Context3DProfile.STANDARD,
                              Context3DProfile.STANDARD_CONSTRAINED, Context3DProfile.STANDARD_EXTENDED];
        if (accepted.indexOf(profile) == -1) {
            throw new ArgumentError("Error #2008: Parameter profile must be one of the accepted values.", 2008);
        }
    }

    [Native("globals::flash::display::stage3d::request_context3d_internal")]
    private native function requestContext3D_internal(renderMode:String, profiles:Vector.<String>):void;
}
}
