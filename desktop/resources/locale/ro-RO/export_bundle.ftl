# ro-RO: export bundle
