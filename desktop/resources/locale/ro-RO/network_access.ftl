# ro-RO: network access
