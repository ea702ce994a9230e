package {

[Native(call="construct_call_handler")]
public dynamic class TypeError extends Error {
    public static const length:int = 1;

    {
        this.prototype.name = "TypeError";
    }

    public function TypeError(message:String = "", id:* = 0) {
        super(message, id);
        this.name = TypeError.prototype.name;
    }
}

}
