# cs-CZ: open dialog
