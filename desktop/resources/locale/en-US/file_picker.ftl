### File picker

file-picker-title-open-file = Open a single file
file-picker-title-open-directory = Open a folder
file-picker-filter-supported = All Supported Files
file-picker-filter-swf = SWF (*.swf)
file-picker-filter-spl = FutureSplash Animator (*.spl)
file-picker-filter-vndl = Vindle Bundle (*.vndl)
file-picker-filter-all = All Files
file-picker-select-root-movie-title = Select Root Movie
file-picker-select-root-movie-message = Select the root movie from the opened directory.
file-picker-select-root-movie-select = Select
