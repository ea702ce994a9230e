# de-DE: open url
