# sl-SI: about
