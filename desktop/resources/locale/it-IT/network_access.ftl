# it-IT: network access
