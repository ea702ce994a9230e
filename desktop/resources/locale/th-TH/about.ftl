# th-TH: about
