# sv-SE: about
