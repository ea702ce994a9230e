// A sample of the memory sampler; the player takes none.
package flash.sampler {

public class Sample {
    public const time:Number;
    public const stack:Array;

    public function Sample() {}
}

}
