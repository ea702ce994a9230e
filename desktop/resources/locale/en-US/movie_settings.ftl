### Movie settings

network-settings = Network Settings
player-settings = Player Settings
movie-parameters = Movie Parameters
custom-base-url = Custom Base URL
spoof-swf-url = Spoof SWF URL
referer-url = Referer URL
cookie = Cookie
proxy = Proxy
upgrade-http = Upgrade HTTP to HTTPS
tcp-connections = TCP Connections
tcp-connections-allow = Allow
tcp-connections-ask = Ask
tcp-connections-deny = Deny
open-url-mode = Open Links
open-url-mode-allow = Allow
open-url-mode-confirm = Ask
open-url-mode-deny = Deny
load-behavior = Load Behavior
load-behavior-streaming = Streaming
load-behavior-delayed = Delayed
load-behavior-blocking = Blocking
max-execution-duration = Max Execution Duration
max-execution-duration-suffix = { " " }secs
quality = Quality
quality-low = Low
quality-medium = Medium
quality-high = High
quality-best = Best
quality-high8x8 = High (8x8)
quality-high8x8linear = High (8x8) Linear
quality-high16x16 = High (16x16)
quality-high16x16linear = High (16x16) Linear
letterbox = Letterbox
letterbox-on = On
letterbox-fullscreen = Fullscreen Only
letterbox-off = Off
align = Stage Alignment
align-center = Center
align-left = Left
align-right = Right
align-top = Top
align-bottom = Bottom
align-top-left = Top-Left
align-bottom-left = Bottom-Left
align-top-right = Top-Right
align-bottom-right = Bottom-Right
align-force = Force
scale-mode = Scale Mode
scale-mode-noscale = Unscaled (100%)
scale-mode-noscale-tooltip =
    Shows the movie at its own size, whatever the size of the window.

    Parts of the movie may be cut off or leave empty space.
scale-mode-showall = Zoom to Fit
scale-mode-showall-tooltip =
    Makes the movie as large as it can be while all of it stays visible.

    Empty bars may show at the sides.
scale-mode-exactfit = Stretch to Fit
scale-mode-exactfit-tooltip =
    Stretches the movie to fill the window exactly.

    The movie may look squashed or stretched.
scale-mode-noborder = Crop to Fit
scale-mode-noborder-tooltip =
    Fills the whole window with the movie, keeping its proportions.

    Parts of the movie may be cut off.
scale-mode-force = Force
scale-mode-force-tooltip = Prevents the movie from changing the scale mode, locking it to the selected setting.
player-version = Player Version
player-runtime = Player Runtime
player-runtime-flash = Flash Player
player-runtime-air = Adobe AIR
custom-framerate = Custom Framerate
custom-framerate-suffix = { " " }fps
dummy-external-interface = Dummy External Interface
