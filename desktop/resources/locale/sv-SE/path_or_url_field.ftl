# sv-SE: path or url field
