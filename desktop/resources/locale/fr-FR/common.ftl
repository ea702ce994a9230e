# fr-FR: common

language-name = Français (France)
save = Enregistrer
cancel = Annuler
remove = Retirer
enable = Activer
disable = Désactiver
