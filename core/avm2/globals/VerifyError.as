package {

[Native(call="construct_call_handler")]
public dynamic class VerifyError extends Error {
    public static const length:int = 1;

    {
        this.prototype.name = "VerifyError";
    }

    public function VerifyError(message:String = "", id:* = 0) {
        super(message, id);
        this.name = VerifyError.prototype.name;
    }
}

}
