### Message dialog

message-dialog-root-movie-load-error-title = Movie Failed to Load
message-dialog-root-movie-load-error-description = Failed to open or download this movie.
