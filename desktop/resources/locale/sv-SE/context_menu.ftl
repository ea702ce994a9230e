# sv-SE: context menu

context-menu-exit-fullscreen = Avsluta helskärm
