package flash.errors {

public dynamic class StackOverflowError extends Error {
    public static const length:int = 1;

    {
        this.prototype.name = "StackOverflowError";
    }

    // The name stays the one the Error constructor gave.
    public function StackOverflowError(message:String = "", id:int = 0) {
        super(message, id);
    }
}

}
