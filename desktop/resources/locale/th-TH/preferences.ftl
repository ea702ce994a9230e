# th-TH: preferences

language = ภาษา
