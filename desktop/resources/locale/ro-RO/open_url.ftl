# ro-RO: open url
