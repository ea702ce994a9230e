// Objects and arrays made and read in a loop.
function run(n) {
    var t = 0;
    for (var i = 0; i < n; i++) {
        var a = [i, i + 1, i + 2];
        var o = {k: a, v: i};
        t = (t + o.k[1] + o.v) % 100000;
    }
    return t;
}
trace(run(N));
