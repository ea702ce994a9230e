# pl-PL: network access
