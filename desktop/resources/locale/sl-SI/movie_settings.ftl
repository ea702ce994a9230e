# sl-SI: movie settings
