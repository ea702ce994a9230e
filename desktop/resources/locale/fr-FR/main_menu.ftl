# fr-FR: main menu

file-menu = Fichier
help-menu = Aide
view-menu = Affichage
view-menu-fullscreen = Plein écran
