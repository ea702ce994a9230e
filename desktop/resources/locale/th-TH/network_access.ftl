# th-TH: network access
