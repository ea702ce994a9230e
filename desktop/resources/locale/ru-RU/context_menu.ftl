# ru-RU: context menu

context-menu-exit-fullscreen = Выйти из полноэкранного режима
