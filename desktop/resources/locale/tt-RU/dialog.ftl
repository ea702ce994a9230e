# tt-RU: dialog

dialog-ok = Ярый
dialog-cancel = Баш тарту
