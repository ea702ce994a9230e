# cs-CZ: path or url field
