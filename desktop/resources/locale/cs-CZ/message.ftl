# cs-CZ: message
