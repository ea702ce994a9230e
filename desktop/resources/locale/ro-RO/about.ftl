# ro-RO: about
