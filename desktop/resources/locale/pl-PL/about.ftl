# pl-PL: about
