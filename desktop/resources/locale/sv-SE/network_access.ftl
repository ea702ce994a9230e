# sv-SE: network access
