# ro-RO: preferences

language = Limbă
