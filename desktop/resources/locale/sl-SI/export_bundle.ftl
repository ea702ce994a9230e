# sl-SI: export bundle
