package flash.net {

public dynamic class URLVariables {
    public function URLVariables(source:String = null) {
        if (source != null) {
            this.decode(source);
        }
    }

    public native function decode(source:String):void;
}

}
