# sl-SI: context menu

context-menu-exit-fullscreen = Izhod iz celozaslonskega načina
