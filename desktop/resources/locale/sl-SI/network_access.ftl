# sl-SI: network access
