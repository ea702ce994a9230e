# cs-CZ: volume controls
