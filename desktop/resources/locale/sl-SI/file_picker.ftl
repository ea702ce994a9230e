# sl-SI: file picker
