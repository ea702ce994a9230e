# sl-SI: dialog

dialog-ok = V redu
dialog-cancel = Prekliči
