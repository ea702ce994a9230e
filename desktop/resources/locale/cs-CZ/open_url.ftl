# cs-CZ: open url
