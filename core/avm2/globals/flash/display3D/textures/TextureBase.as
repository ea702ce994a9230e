package flash.display3D.textures {

import flash.events.EventDispatcher;

public class TextureBase extends EventDispatcher {
    public function TextureBase() {
        super();
    }
}
}
