# de-DE: network access

network-access-dialog-port = (Port { $port })
