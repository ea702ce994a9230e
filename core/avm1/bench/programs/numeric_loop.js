// Arithmetic in a register loop.
function run(n) {
    var s = 0;
    for (var i = 0; i < n; i++) {
        s = (s + i * 3) % 1000003;
    }
    return s;
}
trace(run(N));
