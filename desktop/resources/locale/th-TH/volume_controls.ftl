# th-TH: volume controls
