# sv-SE: message
