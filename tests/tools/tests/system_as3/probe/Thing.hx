package probe;

class Thing {
    public function new() {}
}
