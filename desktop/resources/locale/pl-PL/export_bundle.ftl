# pl-PL: export bundle
