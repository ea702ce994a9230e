package {

[Native(call="construct_call_handler")]
public dynamic class UninitializedError extends Error {
    public static const length:int = 1;

    {
        this.prototype.name = "UninitializedError";
    }

    public function UninitializedError(message:String = "", id:* = 0) {
        super(message, id);
        this.name = UninitializedError.prototype.name;
    }
}

}
