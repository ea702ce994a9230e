// A sample of an object made.
package flash.sampler {

import __vindle__.stub_getter;

public final class NewObjectSample extends Sample {
    public const id:Number;
    public const type:Class;

    public function NewObjectSample() {
        super();
    }

    public function get object():* {
        stub_getter("flash.sampler.NewObjectSample", "object");
        return {};
    }

    public function get size():Number {
        stub_getter("flash.sampler.NewObjectSample", "size");
        return 0;
    }
}

}
