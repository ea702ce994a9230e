package flash.display {

import flash.geom.Point;
import flash.text.TextSnapshot;

[Native(instance="abstract_class_allocator")]
public class DisplayObjectContainer extends InteractiveObject {
    public function DisplayObjectContainer() {
        super();
    }

    [Native]
    public native function get numChildren():int;
    [Native]
    public native function get mouseChildren():Boolean;
    [Native]
    public native function set mouseChildren(value:Boolean):void;
    [Native]
    public native function get tabChildren():Boolean;
    [Native]
    public native function set tabChildren(value:Boolean):void;
    [Native]
    public native function get textSnapshot():TextSnapshot;
    [Native]
    public native function addChild(child:DisplayObject):DisplayObject;
    [Native]
    public native function addChildAt(child:DisplayObject, index:int):DisplayObject;
    [Native]
    public native function contains(child:DisplayObject):Boolean;
    [Native]
    public native function getChildAt(index:int):DisplayObject;
    [Native]
    public native function getChildByName(name:String):DisplayObject;
    [Native]
    public native function getChildIndex(child:DisplayObject):int;
    [Native]
    public native function removeChild(child:DisplayObject):DisplayObject;
    [Native]
    public native function removeChildAt(index:int):DisplayObject;
    [Native]
    public native function removeChildren(beginIndex:int = 0, endIndex:int = 2147483647):void;
    [Native]
    public native function setChildIndex(child:DisplayObject, index:int):void;
    [Native]
    public native function swapChildren(child1:DisplayObject, child2:DisplayObject):void;
    [Native]
    public native function swapChildrenAt(index1:int, index2:int):void;
    [Native]
    public native function stopAllMovieClips():void;
    [Native]
    public native function getObjectsUnderPoint(point:Point):Array;
    [Native]
    public native function areInaccessibleObjectsUnderPoint(point:Point):Boolean;
}
}
