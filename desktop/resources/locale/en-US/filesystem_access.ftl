### File-system access prompt

filesystem-access-dialog-title = Requesting Filesystem Access
filesystem-access-dialog-message = The current movie is attempting to read the following file. Do you want to allow it?
filesystem-access-dialog-allow-remember-message = Do not ask again for files from the following directory for the duration of this session:
filesystem-access-dialog-allow = Allow
filesystem-access-dialog-allow-remember = Allow and Remember
