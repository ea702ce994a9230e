package {

[Native(call="construct_call_handler")]
public dynamic class DefinitionError extends Error {
    public static const length:int = 1;

    {
        this.prototype.name = "DefinitionError";
    }

    public function DefinitionError(message:String = "", id:* = 0) {
        super(message, id);
        this.name = DefinitionError.prototype.name;
    }
}

}
