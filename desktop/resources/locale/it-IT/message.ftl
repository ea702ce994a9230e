# it-IT: message
