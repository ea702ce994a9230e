package flash.desktop {

public class NativeDragOptions {
    public var allowCopy:Boolean;
    public var allowLink:Boolean;
    public var allowMove:Boolean;

    public function NativeDragOptions() {
        super();
        this.allowCopy = true;
        this.allowLink = true;
        this.allowMove = true;
    }
}
}
