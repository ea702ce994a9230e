# th-TH: export bundle
