### Open-URL prompt

open-url-dialog-title = Open Website?
open-url-dialog-message = The current movie wants to open the following website:
open-url-dialog-new-window = This will open in a new window, are you sure?
open-url-dialog-open = Open
