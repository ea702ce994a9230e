# sl-SI: message
