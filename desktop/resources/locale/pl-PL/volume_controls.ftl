# pl-PL: volume controls
