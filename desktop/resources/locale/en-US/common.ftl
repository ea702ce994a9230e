### Common words

language-name = English (United States)
start = Start
save = Save
cancel = Cancel
remove = Remove
enable = Enable
disable = Disable
