// For the other engines only: what the player's globals movie finds in place
// before its classes are defined (the flash packages, ASSetPropFlags, ASnative,
// Object.prototype.addProperty).
var flash = {geom: {}, net: {}, external: {ExternalInterface: {}}};
var ASSetPropFlags = function () {};
var ASnative = function () { return function () {}; };
Object.defineProperty(Object.prototype, "addProperty", {
    value: function (name, getter, setter) {
        Object.defineProperty(this, name, {get: getter, set: setter, enumerable: false, configurable: true});
        return true;
    },
    enumerable: false, writable: true, configurable: true
});
