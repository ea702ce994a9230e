# cs-CZ: file picker
