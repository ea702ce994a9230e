package flash.accessibility {

import flash.geom.Rectangle;

// The base of a component's accessibility: what a screen reader would ask.
// The role and state must be given by the subclass.
// (`errno` is an accessor pair over a private variable: C and C++ reserve the name.)
public class AccessibilityImplementation {
    private var _errorNumber:uint;
    public var stub:Boolean;

    public function AccessibilityImplementation() {
        super();
        this._errorNumber = 0;
        this.stub = false;
    }

    public function get errno():uint {
        return this._errorNumber;
    }
    public function set errno(value:uint):void {
        this._errorNumber = value;
    }

    public function accDoDefaultAction(childID:uint):void {}

    public function accLocation(childID:uint):* {
        return null;
    }

    public function accSelect(operation:uint, childID:uint):void {}

    public function get_accDefaultAction(childID:uint):String {
        return null;
    }

    public function get_accFocus():uint {
        return 0;
    }

    public function get_accName(childID:uint):String {
        return null;
    }

    public function get_accRole(childID:uint):uint {
        Error.throwError(Error, 2143);
        return 0;
    }

    public function get_accSelection():Array {
        return null;
    }

    public function get_accState(childID:uint):uint {
        Error.throwError(Error, 2144);
        return 0;
    }

    public function get_accValue(childID:uint):String {
        return null;
    }

    public function getChildIDArray():Array {
        return null;
    }

    public function isLabeledBy(labelBounds:Rectangle):Boolean {
        return false;
    }
}
}
