# cs-CZ: export bundle
