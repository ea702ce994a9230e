# cs-CZ: about
