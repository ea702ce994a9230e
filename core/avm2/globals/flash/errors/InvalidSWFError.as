package flash.errors {

public dynamic class InvalidSWFError extends Error {
    public static const length:int = 1;

    {
        this.prototype.name = "InvalidSWFError";
    }

    // The name stays the one the Error constructor gave.
    public function InvalidSWFError(message:String = "", id:int = 0) {
        super(message, id);
    }
}

}
