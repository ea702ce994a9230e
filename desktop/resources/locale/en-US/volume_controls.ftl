### Volume controls

volume-controls = Volume controls
volume-controls-mute = Mute
volume-controls-volume = Volume
