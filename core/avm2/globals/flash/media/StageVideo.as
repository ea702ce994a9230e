// Hardware video over the stage; not offered.
package flash.media {

public class StageVideo {
    public function StageVideo() {}
}

}
