# it-IT: volume controls
