# sr-SP: common

language-name = Српски (Србија, ћирилица)
save = Сачувај
cancel = Откажи
remove = Уклони
enable = Омогући
disable = Онемогући
