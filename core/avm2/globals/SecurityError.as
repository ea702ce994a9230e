package {

[Native(call="construct_call_handler")]
public dynamic class SecurityError extends Error {
    public static const length:int = 1;

    {
        this.prototype.name = "SecurityError";
    }

    public function SecurityError(message:String = "", id:* = 0) {
        super(message, id);
        this.name = SecurityError.prototype.name;
    }
}

}
