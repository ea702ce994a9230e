# sl-SI: open dialog
