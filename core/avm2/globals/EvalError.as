package {

[Native(call="construct_call_handler")]
public dynamic class EvalError extends Error {
    public static const length:int = 1;

    {
        this.prototype.name = "EvalError";
    }

    public function EvalError(message:String = "", id:* = 0) {
        super(message, id);
        this.name = EvalError.prototype.name;
    }
}

}
