// Arithmetic, comparisons and number printing. (typeof null is "null" in AVM1:
// left out.)
trace(1 + 2 * 3 - 4 / 8);
trace(7 % 3);
trace(-7 % 3);
trace(1 / 3);
trace(0.1 + 0.2);
trace(2 * 1e20);
trace(1 / 0);
trace(-1 / 0);
trace(5 & 3);
trace(5 | 3);
trace(5 ^ 3);
trace(1 << 33);
trace(-16 >> 2);
trace(-1 >>> 0);
trace(~5);
trace(3 < 4);
trace(4 <= 3);
trace("b" > "a");
trace(1 == "1");
trace(1 === "1");
trace(null == undefined);
trace(null === undefined);
var i = 0;
var sum = 0;
while (i < 100) { sum += i * i; i++; }
trace(sum);
var x = 10;
x -= 3; x *= 2; x /= 7; x %= 3;
trace(x);
trace(typeof 1);
trace(typeof "s");
trace(typeof true);
trace(typeof undefined);
trace(typeof {});
trace(typeof function () {});
