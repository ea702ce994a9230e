// The globals movie, part 2: ContextMenuItem and ContextMenu.

ContextMenuItem = function (caption, callbackFunction, separatorBefore, enabled, visible) {
    this.caption = caption;
    this.onSelect = callbackFunction;
    this.separatorBefore = separatorBefore == null ? false : separatorBefore;
    this.enabled = enabled == null ? true : enabled;
    this.visible = visible == null ? true : visible;
};
o = ContextMenuItem.prototype;
o.copy = function () {
    var item = new ContextMenuItem();
    item.caption = this.caption;
    item.onSelect = this.onSelect;
    item.separatorBefore = this.separatorBefore;
    item.enabled = this.enabled;
    item.visible = this.visible;
    return item;
};
ASSetPropFlags(ContextMenuItem.prototype, null, 1027);

ContextMenu = function (callbackFunction) {
    this.onSelect = callbackFunction;
    var b = new Object();
    b.save = true;
    b.zoom = true;
    b.quality = true;
    b.play = true;
    b.loop = true;
    b.rewind = true;
    b.forward_back = true;
    b.print = true;
    this.builtInItems = b;
    this.customItems = new Array();
};
o = ContextMenu.prototype;
o.copy = function () {
    var menu = new ContextMenu();
    menu.onSelect = this.onSelect;
    // The copy shares the built-in item flags with this menu.
    menu.builtInItems = this.builtInItems;
    menu.customItems = new Array();
    var i = 0;
    while (i < this.customItems.length) {
        menu.customItems.push(this.customItems[i].copy());
        i = i + 1;
    }
    return menu;
};
o.hideBuiltInItems = function () {
    var b = new Object();
    b.save = false;
    b.zoom = false;
    b.quality = false;
    b.play = false;
    b.loop = false;
    b.rewind = false;
    b.forward_back = false;
    b.print = false;
    this.builtInItems = b;
};
ASSetPropFlags(ContextMenu.prototype, null, 1027);
