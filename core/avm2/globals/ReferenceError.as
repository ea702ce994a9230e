package {

[Native(call="construct_call_handler")]
public dynamic class ReferenceError extends Error {
    public static const length:int = 1;

    {
        this.prototype.name = "ReferenceError";
    }

    public function ReferenceError(message:String = "", id:* = 0) {
        super(message, id);
        this.name = ReferenceError.prototype.name;
    }
}

}
