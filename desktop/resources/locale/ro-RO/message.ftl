# ro-RO: message
