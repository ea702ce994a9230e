### Problem report, en-US only

report-dialog-title = Report a problem
report-dialog-reason = What went wrong?
report-dialog-description = Describe the problem
report-dialog-description-hint = What happened? What were you doing? Any details help.
report-dialog-needed = (needed for Other)
report-dialog-character = Character name (optional)
report-dialog-note = The report has your PC's hardware and graphics details, and the end of the game's log. Nothing is sent until you press Send.
report-dialog-sending = Sending…
report-dialog-sent = Report sent. Thank you!
report-dialog-sent-number = Report sent. Thank you! You can quote this number if you write to us:
report-dialog-wait = Please wait a few minutes before sending another report.
report-dialog-busy = The report server is busy, try again in a few minutes.
report-dialog-failed = Couldn't send the report:
report-dialog-send = Send
report-dialog-close = Close
report-prompt-sent = What's sent
