class Child {
    static function main() {
        flash.Lib.trace("child running");
    }
}
