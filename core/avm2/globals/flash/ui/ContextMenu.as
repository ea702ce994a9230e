package flash.ui {

import flash.display.NativeMenu;

public final class ContextMenu extends NativeMenu {
    private var _customItems:Array;
    private var _clipboardMenu:Boolean;
    private var _builtInItems:ContextMenuBuiltInItems;
    private var _clipboardItems:ContextMenuClipboardItems;

    public function ContextMenu() {
        this._builtInItems = new ContextMenuBuiltInItems();
        this._clipboardItems = new ContextMenuClipboardItems();
        super();
        this.customItems = [];
    }

    public function get customItems():Array {
        return this._customItems;
    }

    public function set customItems(value:Array):void {
        this._customItems = value;
    }

    public function get builtInItems():ContextMenuBuiltInItems {
        return this._builtInItems;
    }

    public function set builtInItems(value:ContextMenuBuiltInItems):void {
        this._builtInItems = value;
    }

    public function get clipboardItems():ContextMenuClipboardItems {
        return this._clipboardItems;
    }

    public function set clipboardItems(value:ContextMenuClipboardItems):void {
        this._clipboardItems = value;
    }

    public function get clipboardMenu():Boolean {
        return this._clipboardMenu;
    }

    public function set clipboardMenu(value:Boolean):void {
        this._clipboardMenu = value;
    }

    public function hideBuiltInItems():void {
        if (this._builtInItems != null) {
            this._builtInItems.forwardAndBack = false;
            this._builtInItems.loop = false;
            this._builtInItems.play = false;
            this._builtInItems.print = false;
            this._builtInItems.quality = false;
            this._builtInItems.rewind = false;
            this._builtInItems.save = false;
            this._builtInItems.zoom = false;
        }
    }

    public static native function get isSupported():Boolean;
}
}
