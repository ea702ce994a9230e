# cs-CZ: network access
