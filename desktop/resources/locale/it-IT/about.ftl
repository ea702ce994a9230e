# it-IT: about
