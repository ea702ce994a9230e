// The functions that hear the answer to a remoting call: result, status.
package flash.net {

[Native(instance="responder_allocator")]
public class Responder {
    public function Responder(result:Function, status:Function = null) {
        this.init(result, status);
    }

    [Native]
    private native function init(result:Function, status:Function):void;
}

}
