package flash.display {

public class NativeWindowInitOptions {
    public var maximizable:Boolean;
    public var minimizable:Boolean;
    public var owner:NativeWindow;
    public var renderMode:String;
    public var resizable:Boolean;
    public var systemChrome:String;
    public var transparent:Boolean;
    public var type:String;

    public function NativeWindowInitOptions() {
        super();
        this.maximizable = true;
        this.minimizable = true;
        this.owner = null;
        this.renderMode = null;
        this.resizable = true;
        this.systemChrome = NativeWindowSystemChrome.STANDARD;
        this.transparent = false;
        this.type = NativeWindowType.NORMAL;
    }
}
}
