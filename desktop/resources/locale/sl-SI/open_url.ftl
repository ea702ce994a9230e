# sl-SI: open url
