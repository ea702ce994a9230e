// The globals movie, part 1: `trace` and AsBroadcaster, which makes the system
// objects broadcasters (addListener, removeListener, broadcastMessage and a
// `_listeners` array of their own).
//
// The movie's sources are written in the JavaScript subset of js2avm1 and run,
// in this file order, into each global environment when a player is built.
// `o` is the movie's one working variable (a null placeholder in `_global`).

trace = ASnative(100, 4);

AsBroadcaster = function () {};
AsBroadcaster.broadcastMessage = ASnative(101, 12);
AsBroadcaster.addListener = function (listener) {
    this.removeListener(listener);
    this._listeners.push(listener);
    return true;
};
AsBroadcaster.removeListener = function (listener) {
    var l = this._listeners;
    var i = 0;
    while (i < l.length) {
        if (l[i] == listener) {
            l.splice(i, 1);
            return true;
        }
        i = i + 1;
    }
    return false;
};
AsBroadcaster.initialize = function (b) {
    b.broadcastMessage = ASnative(101, 12);
    b.addListener = AsBroadcaster.addListener;
    b.removeListener = AsBroadcaster.removeListener;
    b._listeners = new Array();
    ASSetPropFlags(b, "broadcastMessage,addListener,removeListener,_listeners", 3);
};
ASSetPropFlags(AsBroadcaster, null, 131);

AsBroadcaster.initialize(Selection);
AsBroadcaster.initialize(Mouse);
AsBroadcaster.initialize(Key);
AsBroadcaster.initialize(TextField.prototype);
AsBroadcaster.initialize(Stage);
AsBroadcaster.initialize(System.IME);
AsBroadcaster.initialize(MovieClipLoader.prototype);
AsBroadcaster.initialize(flash.net.FileReference.prototype);
AsBroadcaster.initialize(flash.net.FileReferenceList.prototype);
