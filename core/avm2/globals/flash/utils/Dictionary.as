// Dictionaries store entries under object keys as well as names; with weak
// keys an entry goes when its key object is collected.
package flash.utils {

[Native(instance="dictionary_allocator")]
public dynamic class Dictionary {
    {
        this.prototype.toJSON = function(k:String):* {
            return "Dictionary";
        };
        Object._setPropertyIsEnumerable(this.prototype, "toJSON", false);
    }

    public function Dictionary(weakKeys:Boolean = false) {
        super();
        if (weakKeys) {
            init();
        }
    }

    [Native]
    private native function init():void;
}

}
