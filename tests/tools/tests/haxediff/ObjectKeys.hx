// Maps keyed by objects (on the SWF target a Dictionary keyed by the objects
// themselves): two objects with the same text stay two keys.
class Key {
    public var id:Int;
    public function new(id:Int) this.id = id;
    public function toString():String return "key";
}

class ObjectKeys {
    static function main() {
        var map = new haxe.ds.ObjectMap<Key, String>();
        var a = new Key(1), b = new Key(2), c = new Key(3);
        map.set(a, "first");
        map.set(b, "second");
        trace(map.get(a) + " " + map.get(b) + " " + (map.get(c) == null));
        trace(map.exists(a) + " " + map.exists(c));
        map.set(a, "again");
        trace(map.get(a));
        var ids = [for (k in map.keys()) k.id];
        ids.sort(function(x, y) return x - y);
        trace(ids.join(","));
        var values = [for (v in map) v];
        values.sort(function(x, y) return x < y ? -1 : (x > y ? 1 : 0));
        trace(values.join(","));
        trace(map.remove(b) + " " + map.remove(c) + " " + map.exists(b));
        var count = 0;
        for (k in map.keys()) count++;
        trace(count);
    }
}
