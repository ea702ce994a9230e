# sl-SI: volume controls
