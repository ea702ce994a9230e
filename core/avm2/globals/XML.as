package {

public final dynamic class XML {
    public static const length:int = 1;

    public function XML(value:* = undefined) {}
}

}
