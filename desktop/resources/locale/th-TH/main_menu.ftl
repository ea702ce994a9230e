# th-TH: main menu

file-menu = ไฟล์
help-menu = ช่วยเหลือ
view-menu = มุมมอง
view-menu-fullscreen = เต็มจอ
