// The globals movie, part 3: Error and AsSetupError.

// The movie never writes the literal undefined (nor a bare return): an
// unassigned local stands for it, which keeps the action stream within what
// common SWF readers decode.
Error = function (message) {
    var nothing;
    if (message !== nothing) {
        this.message = message;
    }
};
o = Error.prototype;
o.message = "Error";
o.name = "Error";
o.toString = function () {
    return this.message;
};

AsSetupError = function (names) {
    var list = names.split(",");
    var i = 0;
    while (i < list.length) {
        var e = new Error();
        e.name = list[i];
        e.message = list[i];
        i = i + 1;
    }
};
