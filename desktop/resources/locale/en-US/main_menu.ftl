### Menus and movie tabs

# A label ends in an ellipsis ("...") when its action asks for more input
# before it happens (Open File...), and not when it acts at once (Close, About).

file-menu = File
file-menu-open-file = Open File...
file-menu-open-directory = Open Folder...
file-menu-open-advanced = Open Advanced...
file-menu-close = Close
file-menu-reload = Reload
file-menu-recents = Recents
file-menu-recents-empty = No recent entries
file-menu-preferences = Preferences...
file-menu-exit = Exit
file-menu-export = Export...
controls-menu = Controls
controls-menu-suspend = Suspend
controls-menu-resume = Resume
controls-menu-step-once = Step Once
controls-menu-volume = Volume controls
help-menu = Help
help-menu-join-discord = Join Discord
help-menu-report-a-bug = Report a Bug...
help-menu-sponsor-development = Sponsor Development...
help-menu-translate-vindle = Translate Vindle...
help-menu-about = About Vindle
bookmarks-menu = Bookmarks
bookmarks-menu-add = Add...
bookmarks-menu-manage = Manage Bookmarks...
debug-menu = Debug Tools
debug-menu-open-stage = View Stage Info
debug-menu-open-root-movie-clip = View Root MovieClip
debug-menu-open-movie = View Movie
debug-menu-open-movie-list = Show Known Movies
debug-menu-open-domain-list = Show Domains
debug-menu-search-display-objects = Search Display Objects...
debug-menu-show-redraw-regions = Show Redraw Regions
debug-menu-partial-redraws = Draw Only What Changed
view-menu = View
view-menu-fullscreen = Full Screen
movie-tabs-main = Game
