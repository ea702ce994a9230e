# sl-SI: common

language-name = Slovenščina (Slovenija)
save = Shrani
cancel = Prekliči
remove = Odstrani
enable = Omogoči
disable = Onemogoči
