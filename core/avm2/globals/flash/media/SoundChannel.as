package flash.media {

import flash.events.EventDispatcher;

public final class SoundChannel extends EventDispatcher {
}

}
