package {

public final class QName {
    public static const length:int = 2;

    public function QName(uri:* = undefined, localName:* = undefined) {}
}

}
