// Reads and writes of an object's members.
function run(n) {
    var o = {x: 1, y: 2, z: 3};
    var t = 0;
    for (var i = 0; i < n; i++) {
        o.x = o.y + o.z;
        o.y = o.x - o.z;
        t = t + o.x;
    }
    return t;
}
trace(run(N));
