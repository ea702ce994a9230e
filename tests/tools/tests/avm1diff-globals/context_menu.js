// ContextMenu and ContextMenuItem: defaults, copies and the shared built-in items.
var f = function () {};
var item = new ContextMenuItem("Caption", f);
trace(item.caption + " " + item.separatorBefore + " " + item.enabled + " " + item.visible);
trace(item.onSelect == f);
var other = new ContextMenuItem("x", null, 0, null, 0);
trace(other.separatorBefore + " " + other.enabled + " " + other.visible);
var explicit = new ContextMenuItem("y", f, true, false, false);
trace(explicit.separatorBefore + " " + explicit.enabled + " " + explicit.visible);
var copy = explicit.copy();
trace(copy == explicit);
trace(copy.caption + " " + copy.separatorBefore + " " + copy.enabled + " " + copy.visible + " " + (copy.onSelect == f));
var m = new ContextMenu(f);
trace(m.onSelect == f);
var b = m.builtInItems;
trace(b.save + " " + b.zoom + " " + b.quality + " " + b.play + " " + b.loop + " " + b.rewind + " " + b.forward_back +
      " " + b.print);
trace(m.customItems.length);
m.customItems.push(item);
m.customItems.push(explicit);
var c = m.copy();
trace(c.customItems.length);
trace(c.customItems[0] == item);
trace(c.customItems[0].caption + " " + c.customItems[1].caption);
trace(c.onSelect == f);
trace(c.builtInItems == m.builtInItems);
m.builtInItems.print = false;
trace(c.builtInItems.print);
m.hideBuiltInItems();
var h = m.builtInItems;
trace(h.save + " " + h.zoom + " " + h.quality + " " + h.play + " " + h.loop + " " + h.rewind + " " + h.forward_back +
      " " + h.print);
trace(c.builtInItems.zoom);
trace(new ContextMenu().onSelect);
trace("end");
