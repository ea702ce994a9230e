package flash.errors {

public dynamic class MemoryError extends Error {
    public static const length:int = 1;

    {
        this.prototype.name = "MemoryError";
    }

    // The name stays the one the Error constructor gave.
    public function MemoryError(message:String = "", id:int = 0) {
        super(message, id);
    }
}

}
