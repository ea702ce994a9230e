// Error: message defaults, toString, throwing and AsSetupError.
var e = new Error("boom");
trace(e.message);
trace(e.name);
trace(e.toString());
trace(e);
trace(new Error().message);
trace(new Error().hasOwnProperty("message"));
trace(new Error(undefined).hasOwnProperty("message"));
trace(new Error(null).message);
trace(new Error(0).message);
trace(e instanceof Error);
try {
    throw new Error("thrown");
} catch (x) {
    trace(x.message);
    trace(x instanceof Error);
}
var sub = function (m) {
    this.message = m;
};
sub.prototype = new Error();
sub.prototype.name = "SubError";
var s = new sub("inner");
trace(s.name + ": " + s);
trace(s instanceof Error);
trace(AsSetupError("A,B"));
trace("end");
