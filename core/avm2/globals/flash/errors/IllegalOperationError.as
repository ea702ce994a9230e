package flash.errors {

public dynamic class IllegalOperationError extends Error {
    public static const length:int = 1;

    {
        this.prototype.name = "IllegalOperationError";
    }

    // The name stays the one the Error constructor gave.
    public function IllegalOperationError(message:String = "", id:int = 0) {
        super(message, id);
    }
}

}
