// Arrays: construction, the element methods, sorting with a comparison
// function, and the walks that call back. (The sort is not stable, unlike
// node's and neko's, and holes read differently on every target: the order
// among equal keys and holes are tested against a model of their own.)
class ArrayMethods {
    static function show(a:Array<Dynamic>):String {
        return "[" + a.join(",") + "] " + a.length;
    }

    static function main() {
        var a = [5, 3, 8, 1, 9, 2];
        trace(show(a));
        trace(a.push(7) + " " + show(a));
        trace(a.pop() + " " + show(a));
        trace(a.shift() + " " + show(a));
        a.unshift(42);
        trace(show(a));
        trace(a.indexOf(8) + " " + a.indexOf(100) + " " + a.lastIndexOf(3) + " " + a.indexOf(3, 3));
        trace(show(a.slice(1, 3)) + " " + show(a.slice(-2)) + " " + show(a.slice(2)));
        var removed = a.splice(1, 2);
        trace(show(removed) + " " + show(a));
        a.insert(1, 77);
        trace(show(a));
        trace(a.remove(77) + " " + a.remove(1000) + " " + show(a));
        a.reverse();
        trace(show(a));
        trace(show(a.concat([100, 200])) + " " + show(a));
        trace(show(a.copy()));

        var nums = [10, 9, 1, 100, 25, -3, 0, 7];
        nums.sort(function(x, y) return x - y);
        trace(show(nums));
        nums.sort(function(x, y) return y - x);
        trace(show(nums));

        var words = ["pear", "apple", "fig", "banana", "cherry", "date"];
        words.sort(function(x, y) return x < y ? -1 : (x > y ? 1 : 0));
        trace(show(cast words));
        trace(words.join(" / "));

        var evens = [1, 2, 3, 4, 5, 6].filter(function(x) return x % 2 == 0);
        trace(show(evens));
        var squares = [1, 2, 3].map(function(x) return x * x);
        trace(show(squares));
        var sum = 0;
        for (x in [4, 5, 6]) sum += x;
        trace(sum);

        var nested = [[1, 2], [3], []];
        trace(nested.length + " " + nested[0].length + " " + nested[2].length);
        trace(show([for (i in 0...5) i * 3]));

        var big = [];
        for (i in 0...1000) big.push((i * 7919) % 1009);
        big.sort(function(x, y) return x - y);
        var ok = true;
        for (i in 1...big.length) if (big[i - 1] > big[i]) ok = false;
        trace(ok + " " + big[0] + " " + big[999]);
    }
}
