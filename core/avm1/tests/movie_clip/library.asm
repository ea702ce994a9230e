; The library the method movies attach from: "box" holds a 20x20 shape (bounds
; only, no fill), "frames" has three frames with the label "lab" on frame 2, and
; a timeline-placed "t" sits at depth 1 of the root.
.shape 1
.sprite 2 1 {
  .place 1 1 "sh"
}
.export 2 "box"
.sprite 3 3 {
  stop
  .frame
  .label "lab"
  .frame
  .frame
}
.export 3 "frames"
.place 2 1 "t"
