# th-TH: dialog

dialog-ok = ตกลง
dialog-cancel = ยกเลิก
