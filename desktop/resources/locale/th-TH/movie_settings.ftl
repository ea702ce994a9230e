# th-TH: movie settings
