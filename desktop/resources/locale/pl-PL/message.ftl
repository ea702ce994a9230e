# pl-PL: message
