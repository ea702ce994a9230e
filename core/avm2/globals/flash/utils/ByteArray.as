package flash.utils {

public class ByteArray implements IDataInput2, IDataOutput2 {
    public function ByteArray() {}
}

}
