# sl-SI: filesystem access
