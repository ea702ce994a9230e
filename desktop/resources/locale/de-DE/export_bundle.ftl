# de-DE: export bundle
