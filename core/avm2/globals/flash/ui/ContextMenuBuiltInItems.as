package flash.ui {

public final class ContextMenuBuiltInItems {
    private var _forwardAndBack:Boolean = true;
    private var _loop:Boolean = true;
    private var _play:Boolean = true;
    private var _print:Boolean = true;
    private var _quality:Boolean = true;
    private var _rewind:Boolean = true;
    private var _save:Boolean = true;
    private var _zoom:Boolean = true;

    public function ContextMenuBuiltInItems() {
        super();
    }

    public function get forwardAndBack():Boolean {
        return this._forwardAndBack;
    }

    public function set forwardAndBack(value:Boolean):void {
        this._forwardAndBack = value;
    }

    public function get loop():Boolean {
        return this._loop;
    }

    public function set loop(value:Boolean):void {
        this._loop = value;
    }

    public function get play():Boolean {
        return this._play;
    }

    public function set play(value:Boolean):void {
        this._play = value;
    }

    public function get print():Boolean {
        return this._print;
    }

    public function set print(value:Boolean):void {
        this._print = value;
    }

    public function get quality():Boolean {
        return this._quality;
    }

    public function set quality(value:Boolean):void {
        this._quality = value;
    }

    public function get rewind():Boolean {
        return this._rewind;
    }

    public function set rewind(value:Boolean):void {
        this._rewind = value;
    }

    public function get save():Boolean {
        return this._save;
    }

    public function set save(value:Boolean):void {
        this._save = value;
    }

    public function get zoom():Boolean {
        return this._zoom;
    }

    public function set zoom(value:Boolean):void {
        this._zoom = value;
    }

    public function clone():ContextMenuBuiltInItems {
        var copy:ContextMenuBuiltInItems = new ContextMenuBuiltInItems();
        copy.forwardAndBack = this.forwardAndBack;
        copy.loop = this.loop;
        copy.play = this.play;
        copy.print = this.print;
        copy.quality = this.quality;
        copy.rewind = this.rewind;
        copy.save = this.save;
        copy.zoom = this.zoom;
        return copy;
    }
}
}
