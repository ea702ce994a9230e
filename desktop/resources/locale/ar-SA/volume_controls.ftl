# ar-SA: volume controls

volume-controls-mute = كتم الصوت
volume-controls-volume = مستوى الصوت
