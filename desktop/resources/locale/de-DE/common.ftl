# de-DE: common

language-name = Deutsch (Deutschland)
start = Start
save = Speichern
cancel = Abbrechen
remove = Entfernen
enable = Aktivieren
disable = Deaktivieren
