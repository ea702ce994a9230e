# sl-SI: path or url field
