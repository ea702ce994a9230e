# sv-SE: volume controls
