package {

[Native(call="construct_call_handler")]
public dynamic class ArgumentError extends Error {
    public static const length:int = 1;

    {
        this.prototype.name = "ArgumentError";
    }

    public function ArgumentError(message:String = "", id:* = 0) {
        super(message, id);
        this.name = ArgumentError.prototype.name;
    }
}

}
