package {

[Native(call="construct_call_handler")]
public dynamic class URIError extends Error {
    public static const length:int = 1;

    {
        this.prototype.name = "URIError";
    }

    public function URIError(message:String = "", id:* = 0) {
        super(message, id);
        this.name = URIError.prototype.name;
    }
}

}
