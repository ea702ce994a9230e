package flash.media {

public final class SoundTransform {
    public function SoundTransform(vol:Number = 1, panning:Number = 0) {}
}

}
