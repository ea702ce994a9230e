package flash.text.engine {

public class ContentElement {
    public static const GRAPHIC_ELEMENT:uint = 65007;

    public function ContentElement() {
        super();
    }
}
}
