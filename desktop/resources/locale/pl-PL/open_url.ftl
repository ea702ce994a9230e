# pl-PL: open url
