// The smallest program: one trace line.
class Hello {
    static function main() {
        trace("hello");
    }
}
