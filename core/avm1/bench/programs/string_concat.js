// Strings built by concatenation, started afresh every 200 rounds.
function run(n) {
    var s = "";
    var total = 0;
    for (var i = 0; i < n; i++) {
        s = s + "ab" + i;
        if (i % 200 == 0) {
            total = total + 1;
            s = "";
        }
    }
    return total;
}
trace(run(N));
