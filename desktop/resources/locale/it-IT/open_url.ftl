# it-IT: open url
