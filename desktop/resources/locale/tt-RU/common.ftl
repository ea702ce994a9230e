# tt-RU: common

language-name = Татарча (Россия)
save = Саклау
cancel = Баш тарту
remove = Бетерү
enable = Кушу
disable = Сүндерү
