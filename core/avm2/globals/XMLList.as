package {

public final dynamic class XMLList {
    public static const length:int = 1;

    public function XMLList(value:* = undefined) {}
}

}
