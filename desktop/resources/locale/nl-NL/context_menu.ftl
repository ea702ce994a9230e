# nl-NL: context menu

context-menu-exit-fullscreen = Volledig scherm afsluiten
