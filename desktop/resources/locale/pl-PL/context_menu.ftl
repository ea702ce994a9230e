# pl-PL: context menu

context-menu-exit-fullscreen = Zamknij pełny ekran
