// An input field typed into (vindle-run --input): "textInput" with its text,
// cancelled for the text "x", then "change" with the field's text.
import flash.events.Event;
import flash.events.TextEvent;
import flash.text.TextField;
import flash.text.TextFieldType;

class Typing {
    static function main() {
        var f = new TextField();
        f.type = TextFieldType.INPUT;
        f.border = true;
        f.width = 200;
        f.height = 30;
        flash.Lib.current.addChild(f);
        f.addEventListener(TextEvent.TEXT_INPUT, function(e:TextEvent) {
            trace("textInput " + e.text + " cancelable=" + e.cancelable + " bubbles=" + e.bubbles);
            if (e.text == "x")
                e.preventDefault();
        });
        f.addEventListener(Event.CHANGE, function(e:Event) {
            trace("change " + f.text + " bubbles=" + e.bubbles);
        });
        flash.Lib.current.stage.focus = f;
    }
}
