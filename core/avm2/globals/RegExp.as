package {

public dynamic class RegExp {
    public static const length:int = 1;

    public function RegExp(pattern:* = undefined, options:* = undefined) {}
}

}
