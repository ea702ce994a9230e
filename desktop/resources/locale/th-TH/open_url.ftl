# th-TH: open url
