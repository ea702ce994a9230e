package {

[Native(call="construct_call_handler")]
public dynamic class SyntaxError extends Error {
    public static const length:int = 1;

    {
        this.prototype.name = "SyntaxError";
    }

    public function SyntaxError(message:String = "", id:* = 0) {
        super(message, id);
        this.name = SyntaxError.prototype.name;
    }
}

}
