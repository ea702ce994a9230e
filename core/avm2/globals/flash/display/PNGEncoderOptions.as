package flash.display {

public final class PNGEncoderOptions {
    public var fastCompression:Boolean;

    public function PNGEncoderOptions(fastCompression:Boolean = false) {
        super();
        this.fastCompression = fastCompression;
    }
}
}
