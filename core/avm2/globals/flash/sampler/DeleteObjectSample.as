// A sample of an object collected.
package flash.sampler {

public final class DeleteObjectSample extends Sample {
    public const id:Number;
    public const size:Number;

    public function DeleteObjectSample() {
        super();
    }
}

}
