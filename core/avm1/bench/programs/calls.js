// Calls of a global function with two arguments.
function add(a, b) {
    return a + b;
}
function run(n) {
    var t = 0;
    for (var i = 0; i < n; i++) {
        t = add(t, i) % 65536;
    }
    return t;
}
trace(run(N));
