# de-DE: message
