# sv-SE: open url
