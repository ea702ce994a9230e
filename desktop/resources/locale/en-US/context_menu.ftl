### Context menu

context-menu-exit-fullscreen = Exit Full Screen
context-menu-smooth-motion = Smooth Motion
context-menu-auto-scale = Lower resolution when slow
context-menu-auto-scale-help = When the game can't keep up, draw it at a lower resolution until it can.
context-menu-report = Report a problem
