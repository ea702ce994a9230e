# sv-SE: export bundle
