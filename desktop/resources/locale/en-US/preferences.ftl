### Preferences

preferences-dialog = Vindle Preferences
preference-locked-by-cli = Read-Only (Set by CLI)
graphics-backend = Graphics Backend
graphics-backend-default = Default
graphics-power = Power Preference
graphics-power-low = Low (e.g. iGPU)
graphics-power-high = High (e.g. GPU)
max-render-rate = Max Render Rate
max-render-rate-display = Display Refresh Rate
max-render-rate-fps = { $fps } FPS
language = Language
audio-output-device = Audio Output Device
audio-output-device-default = System Default
enable-openh264 = Enable OpenH264
show-license = Show License
openh264-license = OpenH264 License
log-filename-pattern = Log Filename
log-filename-pattern-single-file = Single File (vindle.log)
log-filename-pattern-with-timestamp = With Timestamp
storage-backend = Save-File Location
storage-backend-disk = Disk
storage-backend-memory = Memory
recent-limit = Recent Limit
recent-clear = Clear
theme = Theme
theme-system = System Default
theme-light = Light
theme-dark = Dark
gamemode = GameMode
gamemode-tooltip =
    Asks the system to favour Vindle while a movie plays.
    GameMode must be installed for this to have any effect.
gamemode-default = Default
gamemode-default-tooltip = On while a movie plays, off otherwise.
ime-enabled = Input Method
ime-enabled-experimental = (experimental)
ime-enabled-tooltip = Lets input methods type into the text fields of the movie.
ime-enabled-default = Default
device-font-renderer = Device Font Renderer
device-font-renderer-tooltip = How text set in device fonts is drawn.
device-font-renderer-default = Default
device-font-renderer-embedded = Embedded-like (experimental)
device-font-renderer-freetype = FreeType
