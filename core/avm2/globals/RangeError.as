package {

[Native(call="construct_call_handler")]
public dynamic class RangeError extends Error {
    public static const length:int = 1;

    {
        this.prototype.name = "RangeError";
    }

    public function RangeError(message:String = "", id:* = 0) {
        super(message, id);
        this.name = RangeError.prototype.name;
    }
}

}
