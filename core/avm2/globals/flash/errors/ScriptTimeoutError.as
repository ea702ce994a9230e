package flash.errors {

public dynamic class ScriptTimeoutError extends Error {
    public static const length:int = 1;

    {
        this.prototype.name = "ScriptTimeoutError";
    }

    // The name stays the one the Error constructor gave.
    public function ScriptTimeoutError(message:String = "", id:int = 0) {
        super(message, id);
    }
}

}
