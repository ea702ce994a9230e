# th-TH: path or url field
