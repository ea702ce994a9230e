package {

[Native(call="construct_call_handler")]
public final class Namespace {
    public static const length:int = 2;

    public function Namespace(prefix:* = undefined, uri:* = undefined) {}
}

}
