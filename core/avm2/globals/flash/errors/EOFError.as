package flash.errors {

public dynamic class EOFError extends IOError {
    public static const length:int = 1;

    {
        this.prototype.name = "EOFError";
    }

    // The name stays the one the Error constructor gave.
    public function EOFError(message:String = "", id:int = 0) {
        super(message, id);
    }
}

}
