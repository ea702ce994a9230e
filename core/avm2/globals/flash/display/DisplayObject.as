package flash.display {

import __vindle__.stub_method;
import flash.events.EventDispatcher;
import flash.geom.Point;
import flash.geom.Rectangle;
import flash.geom.Transform;
import flash.geom.Vector3D;

[Native(instance="abstract_class_allocator")]
public class DisplayObject extends EventDispatcher implements IBitmapDrawable {
    // The only variable of the display classes below InteractiveObject; the
    // Loader's slots count on it.
    private var _accessibilityProperties:Object;

    public function DisplayObject() {
        super();
    }

    public function get accessibilityProperties():Object {
        return this._accessibilityProperties;
    }

    public function set accessibilityProperties(value:Object):void {
        this._accessibilityProperties = value;
    }

    [Native]
    public native function get alpha():Number;
    [Native]
    public native function set alpha(value:Number):void;
    [Native]
    public native function get blendMode():String;
    [Native]
    public native function set blendMode(value:String):void;
    [Native]
    public native function get height():Number;
    [Native]
    public native function set height(value:Number):void;
    [Native]
    public native function get scaleY():Number;
    [Native]
    public native function set scaleY(value:Number):void;
    [Native]
    public native function get width():Number;
    [Native]
    public native function set width(value:Number):void;
    [Native]
    public native function get scaleX():Number;
    [Native]
    public native function set scaleX(value:Number):void;
    [Native]
    public native function get x():Number;
    [Native]
    public native function set x(value:Number):void;
    [Native]
    public native function get y():Number;
    [Native]
    public native function set y(value:Number):void;
    [Native]
    public native function get z():Number;
    [Native]
    public native function set z(value:Number):void;
    [Native]
    public native function get rotation():Number;
    [Native]
    public native function set rotation(value:Number):void;
    [Native]
    public native function get rotationX():Number;
    [Native]
    public native function set rotationX(value:Number):void;
    [Native]
    public native function get rotationY():Number;
    [Native]
    public native function set rotationY(value:Number):void;
    [Native]
    public native function get rotationZ():Number;
    [Native]
    public native function set rotationZ(value:Number):void;
    [Native]
    public native function get scaleZ():Number;
    [Native]
    public native function set scaleZ(value:Number):void;
    [Native]
    public native function get scale9Grid():Rectangle;
    [Native]
    public native function set scale9Grid(value:Rectangle):void;
    [Native]
    public native function get name():String;
    [Native]
    public native function set name(value:String):void;
    [Native]
    public native function get parent():DisplayObjectContainer;
    [Native]
    public native function get root():DisplayObject;
    [Native]
    public native function get stage():Stage;
    [Native]
    public native function get visible():Boolean;
    [Native]
    public native function set visible(value:Boolean):void;
    [Native]
    public native function get metaData():Object;
    [Native]
    public native function set metaData(value:Object):void;
    [Native]
    public native function get mouseX():Number;
    [Native]
    public native function get mouseY():Number;
    [Native]
    public native function get loaderInfo():LoaderInfo;
    [Native] public native function get filters():Array;
    [Native] public native function set filters(value:Array):void;
    [Native] public native function get transform():Transform;
    [Native] public native function set transform(value:Transform):void;
    [Native]
    public native function get scrollRect():Rectangle;
    [Native]
    public native function set scrollRect(value:Rectangle):void;
    [Native]
    public native function get mask():DisplayObject;
    [Native]
    public native function set mask(value:DisplayObject):void;
    [Native]
    public native function get opaqueBackground():Object;
    [Native]
    public native function set opaqueBackground(value:Object):void;
    [Native]
    public native function get cacheAsBitmap():Boolean;
    [Native]
    public native function set cacheAsBitmap(value:Boolean):void;
    [Native]
    public native function hitTestPoint(x:Number, y:Number, shapeFlag:Boolean = false):Boolean;
    [Native]
    public native function hitTestObject(obj:DisplayObject):Boolean;
    [Native]
    public native function localToGlobal(point:Point):Point;
    [Native]
    public native function globalToLocal(point:Point):Point;
    public function local3DToGlobal(point3d:Vector3D):Point {
        stub_method("flash.display.DisplayObject", "local3DToGlobal");
        return new Point(0, 0);
    }
    public function globalToLocal3D(point:Point):Vector3D {
        stub_method("flash.display.DisplayObject", "globalToLocal3D");
        return new Vector3D(0, 0, 0);
    }
    [Native]
    public native function getBounds(targetCoordinateSpace:DisplayObject):Rectangle;
    [Native]
    public native function getRect(targetCoordinateSpace:DisplayObject):Rectangle;
    [Native("globals::flash::display::shader::set_blend_shader")]
    public native function set blendShader(value:Shader):void;
}
}
