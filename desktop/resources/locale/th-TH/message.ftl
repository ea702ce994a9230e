# th-TH: message
