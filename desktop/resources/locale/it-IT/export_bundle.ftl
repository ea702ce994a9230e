# it-IT: export bundle
