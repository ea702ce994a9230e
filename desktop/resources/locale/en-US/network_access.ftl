### Network access prompt

network-access-dialog-title = Requesting Network Access
network-access-dialog-message = The current movie is attempting to connect to the following host. Do you want to allow it?
network-access-dialog-port = (port { $port })
network-access-dialog-allow = Allow
