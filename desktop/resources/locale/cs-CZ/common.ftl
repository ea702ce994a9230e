# cs-CZ: common

language-name = Čeština (Česko)
save = Uložit
cancel = Zrušit
remove = Odebrat
enable = Povolit
disable = Zakázat
