package flash.errors {

public dynamic class IOError extends Error {
    public static const length:int = 1;

    {
        this.prototype.name = "IOError";
    }

    // The name stays the one the Error constructor gave.
    public function IOError(message:String = "", id:int = 0) {
        super(message, id);
    }
}

}
