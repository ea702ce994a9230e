// The globals movie, part 3: Error and AsSetupError.

Error = function (message) {
    if (message !== undefined) {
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
