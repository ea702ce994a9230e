# he-IL: network access

network-access-dialog-title = בקשת גישה לרשת
network-access-dialog-port = (פורט { $port })
network-access-dialog-allow = אפשר
