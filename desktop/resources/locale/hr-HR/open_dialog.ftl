# hr-HR: open dialog
