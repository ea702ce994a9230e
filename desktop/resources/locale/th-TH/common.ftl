# th-TH: common

language-name = ไทย (ประเทศไทย)
save = บันทึก
cancel = ยกเลิก
remove = ลบออก
enable = เปิดใช้งาน
disable = ปิดใช้งาน
