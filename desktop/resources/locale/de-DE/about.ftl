# de-DE: about
