### Open dialog

open-dialog = Open File or URL
open-dialog-path = File or URL
open-dialog-add-parameter = Add
open-dialog-remove-parameter = Remove
open-dialog-remove-parameters = Remove all
