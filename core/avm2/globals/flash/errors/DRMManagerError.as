package flash.errors {

public class DRMManagerError extends Error {
    private var _subErrorID:int;

    public function DRMManagerError(message:String, id:int, subErrorID:int) {
        super(message, id);
        this._subErrorID = subErrorID;
    }

    public function get subErrorID():int {
        return this._subErrorID;
    }

    public function toString():String {
        return "DRMManagerError: '" + this.message + "', error ID:'" + this.errorID + "', subErrorID:'" + this._subErrorID + "'";
    }
}

}
