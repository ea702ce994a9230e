# th-TH: file picker
