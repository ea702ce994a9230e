# uk-UA: context menu

context-menu-exit-fullscreen = Вийти з повноекранного режиму
