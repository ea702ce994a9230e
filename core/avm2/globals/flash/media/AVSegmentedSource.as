// A segmented adaptive media source; not offered.
package flash.media {

public class AVSegmentedSource extends AVSource {
    public function AVSegmentedSource() {
        super();
    }
}

}
