#!/usr/bin/env bash
# One screenshot per debug window that a button inside another debug window
# opens, under a virtual X display: the AVM1 object window (the "AVM1 Object"
# button of the AVM1 sample's root clip), and over a Haxe movie the AS3 object
# window (the root clip's "AVM2 Object"), the AS3 class window (its
# Information tab's "Instance Of") and the domain window (the Domain List's
# top domain); then the windows of a text field, a bitmap and an AS3 button
# opened from the root clip's Children tab, each on its own kind's panel (the
# Bitmap panel with its "Preview" section open), which must change the
# picture. Menu entries, tabs and buttons are pressed with xdotool at the
# rectangles the GUI records (VINDLE_RECORD_WINDOWS); every recorded window
# rectangle is drawn into a copy of each shot (shot-R-N-boxes.png). A window
# counts as shown when its rectangle lies inside the picture and the picture
# differs inside it from the one taken before any window opened. The pictures
# stay with VINDLE_KEEP_WORK=1.
#
# usage: debug_inner_windows_xvfb_test.sh VINDLE SAMPLE_SWF LSAN_SUPPRESSIONS
set -u
VINDLE=$(realpath "$1") SAMPLE=$(realpath "$2") SUPP=$(realpath "$3")
export LSAN_OPTIONS="suppressions=$SUPP${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1
unset SPDLOG_LEVEL VINDLE_LAUNCHER_GAME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME NO_COLOR VINDLE_RENDERER
for tool in Xvfb xdotool import convert compare identify haxe; do
    command -v $tool >/dev/null || { echo "missing tool: $tool"; exit 1; }
done

WORK=$(mktemp -d /tmp/vindle-debug-inner-XXXXXX)
if [ -n "${VINDLE_KEEP_WORK:-}" ]; then echo "work: $WORK"; else trap 'rm -rf "$WORK"' EXIT; fi
mkdir -p "$WORK/home/.config/vindle"
printf 'language = "en-US"\nframe_interpolation = false\n' > "$WORK/home/.config/vindle/preferences.toml"
cp "$SAMPLE" "$WORK/avm1.swf"
cat > "$WORK/Main.hx" <<'HX'
class Main {
    static function main() {
        var s = new flash.display.Sprite();
        s.graphics.beginFill(0x808080);
        s.graphics.drawRect(250, 150, 130, 130);
        flash.Lib.current.addChild(s);
    }
}
HX
(cd "$WORK" && haxe -swf as3.swf -swf-version 10 -swf-header 400:300:30:FFFFFF -D dontWaitStage -main Main) ||
    { echo "haxe made no movie"; exit 1; }
mkdir -p "$WORK/kinds"
cat > "$WORK/kinds/Main.hx" <<'HX'
class Main {
    static function main() {
        var root = flash.Lib.current;
        var field = new flash.text.TextField();
        field.name = "field";
        field.text = "Hello";
        field.x = 250;
        root.addChild(field);
        var pic = new flash.display.Bitmap(new flash.display.BitmapData(40, 30, false, 0xFF3366CC));
        pic.name = "pic";
        pic.x = 250;
        pic.y = 100;
        root.addChild(pic);
        var up = new flash.display.Shape();
        up.graphics.beginFill(0xcc3333);
        up.graphics.drawRect(0, 0, 40, 20);
        var button = new flash.display.SimpleButton(up, up, up, up);
        button.name = "button";
        button.x = 250;
        button.y = 200;
        root.addChild(button);
    }
}
HX
(cd "$WORK/kinds" && haxe -swf ../kinds.swf -swf-version 10 -swf-header 400:300:30:FFFFFF -D dontWaitStage -main Main) ||
    { echo "haxe made no movie"; exit 1; }

# One run of the player over MOVIE: each step is "menu:<Debug Tools entry>"
# or "item:<recorded name>"; shot-R-N.png and widgets-R-N.txt after step N,
# and the step in step-R-N.txt ("tab" steps open no window).
cat > "$WORK/run.sh" <<'RUN'
. "$COMMON"
set -u
cd "$WORK"
R=$1 MOVIE=$2
shift 2
centre() { record_centre "$1" "$WORK/widgets.txt"; }
recorded() { [ -n "$(centre "$1")" ]; }
rm -f "$WORK/widgets.txt"
VINDLE_RECORD_WINDOWS="$WORK/widgets.txt" HOME="$WORK/home" "$VINDLE" "$WORK/$MOVIE" > "$WORK/stdout-$R" 2> "$WORK/stderr-$R" &
P=$!
w=$(window_of $P) || {
    echo "no window ($(kill -0 $P 2>/dev/null && echo "the player still runs" || echo "the player has ended")); its log ends:"
    tail -n 8 "$WORK/stderr-$R"
    signal_own -TERM $P
    exit 1
}
# The first frame of the GUI, then the frames at the new size.
wait_until 60 recorded "menu:Debug Tools" || { echo "no Debug Tools menu recorded"; signal_own -TERM $P; exit 1; }
gui_settled "$WORK/widgets.txt"
xdotool windowsize --sync "$w" 1000 700
gui_settled "$WORK/widgets.txt"
import -window "$w" "$WORK/shot-$R-0.png"
cp "$WORK/widgets.txt" "$WORK/widgets-$R-0.txt"
n=0
for step in "$@"; do
    n=$((n + 1))
    case "$step" in
        menu:*)
            m=$(centre "menu:Debug Tools")
            [ -n "$m" ] || { echo "no Debug Tools menu recorded"; signal_own -TERM $P; exit 1; }
            xdotool mousemove --window "$w" $m click 1
            wait_until 20 recorded "${step#menu:}"
            gui_settled "$WORK/widgets.txt"
            e=$(centre "${step#menu:}")
            ;;
        *)
            wait_until 20 recorded "$step"
            e=$(centre "$step")
            ;;
    esac
    [ -n "$e" ] || { echo "no \"$step\" recorded"; signal_own -TERM $P; exit 1; }
    echo "$step at $e"
    case "$step" in
        # A tab or a section changes what a window shows, which the records may not.
        item:tab:* | "item:Bitmap Preview") gui_press "$w" $e "$WORK/widgets.txt" ;;
        *) gui_click "$w" $e "$WORK/widgets.txt" || echo "the records did not change after \"$step\"" ;;
    esac
    gui_point "$w" 995 695 "$WORK/widgets.txt"
    import -window "$w" "$WORK/shot-$R-$n.png"
    cp "$WORK/widgets.txt" "$WORK/widgets-$R-$n.txt"
    echo "$step" > "$WORK/step-$R-$n.txt"
done
signal_own -TERM $P; wait $P
RUN
run() {
    COMMON="$(cd "$(dirname "$0")" && pwd)/xvfb_common.sh" WORK="$WORK" VINDLE="$VINDLE" timeout 240 "$(cd "$(dirname "$0")" && pwd)/xvfb_run_fresh.sh" -s "-screen 0 1280x800x24" \
        bash "$WORK/run.sh" "$@" >> "$WORK/run.out" 2>&1
}
run 1 avm1.swf "menu:View Root MovieClip" "item:tab:Position" "item:AVM1 Object"
run 2 as3.swf "menu:View Root MovieClip" "item:tab:Position" "item:AVM2 Object" "item:tab:Information" "item:Instance Of" \
    "menu:Show Domains" "item:Domain"
run 3 kinds.swf "menu:View Root MovieClip" "item:tab:Children (3)" 'item:child:EditText "field"' "item:tab:EditText"
run 4 kinds.swf "menu:View Root MovieClip" "item:tab:Children (3)" 'item:child:Bitmap "pic"' "item:tab:Bitmap" \
    "item:Bitmap Preview"
run 5 kinds.swf "menu:View Root MovieClip" "item:tab:Children (3)" 'item:child:Avm2Button "button"' \
    "item:tab:Avm2Button"
cat "$WORK/run.out"

PASS=0 FAIL=0
ok() { PASS=$((PASS + 1)); echo "ok: $1"; }
bad() { FAIL=$((FAIL + 1)); echo "FAILED: $1"; }
# The windows of each frame: "x0 y0 x1 y1 title".
windows() { awk '{ s = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ [^ ]+ /, "", s) } s ~ /^window:/ { sub(/^window:/, "", s); print $1, $2, $3, $4, s }' "$1"; }
# The windows that the button steps open, in order of the steps.
expect=("AVM1 object" "AS3 object" "AS3 class" "domain" "text field" "bitmap" "AS3 button")
k=0
for R in 1 2 3 4 5; do
    n=0
    while [ -s "$WORK/step-$R-$((n + 1)).txt" ]; do
        n=$((n + 1))
        step=$(cat "$WORK/step-$R-$n.txt")
        read -r W H < <(identify -format "%w %h" "$WORK/shot-$R-$n.png")
        draw=()
        while read -r x0 y0 x1 y1 title; do draw+=(-draw "rectangle $x0,$y0 $x1,$y1"); done < <(windows "$WORK/widgets-$R-$n.txt")
        convert "$WORK/shot-$R-$n.png" -fill none -stroke red -strokewidth 2 "${draw[@]}" "$WORK/shot-$R-$n-boxes.png"
        case "$step" in
            menu:*) continue ;;
            item:tab:* | "item:Bitmap Preview")
                # A tab or a section: the picture changed from the step before.
                changed=$(compare -metric AE "$WORK/shot-$R-$((n - 1)).png" "$WORK/shot-$R-$n.png" null: 2>&1)
                if [ "${changed%%.*}" -gt 500 ] 2>/dev/null; then
                    ok "$step (run $R) changed the picture ($changed pixels)"
                else
                    bad "$step (run $R) changed the picture ($changed pixels)"
                fi
                continue
                ;;
        esac
        what=${expect[$k]:-window}
        k=$((k + 1))
        new=$(comm -13 <(windows "$WORK/widgets-$R-$((n - 1)).txt" | cut -d' ' -f5- | sort -u) \
                       <(windows "$WORK/widgets-$R-$n.txt" | cut -d' ' -f5- | sort -u) | head -1)
        if [ -z "$new" ]; then bad "$step opened the $what window"; continue; fi
        read -r x0 y0 x1 y1 < <(windows "$WORK/widgets-$R-$n.txt" | awk -v t="$new" '{ s = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ [^ ]+ /, "", s) } s == t { print $1, $2, $3, $4; exit }')
        if [ "$x0" -ge 0 ] && [ "$y0" -ge 0 ] && [ "$x1" -le "$W" ] && [ "$y1" -le "$H" ] && [ "$x1" -gt $((x0 + 50)) ] && [ "$y1" -gt $((y0 + 50)) ]; then
            ok "$step: the $what window \"$new\" at $x0,$y0 to $x1,$y1 inside the ${W}x${H} picture"
        else
            bad "$step: the $what window \"$new\" at $x0,$y0 to $x1,$y1 inside the ${W}x${H} picture"
        fi
        geometry="$((x1 - x0))x$((y1 - y0))+$x0+$y0"
        convert "$WORK/shot-$R-0.png" -crop "$geometry" +repage "$WORK/before-$R-$n.png"
        convert "$WORK/shot-$R-$n.png" -crop "$geometry" +repage "$WORK/after-$R-$n.png"
        changed=$(compare -metric AE "$WORK/before-$R-$n.png" "$WORK/after-$R-$n.png" null: 2>&1)
        area=$(((x1 - x0) * (y1 - y0)))
        if [ "${changed%%.*}" -gt $((area / 20)) ] 2>/dev/null; then
            ok "$step: the picture changed inside \"$new\" ($changed of $area pixels)"
        else
            bad "$step: the picture changed inside \"$new\" ($changed of $area pixels)"
        fi
    done
done
[ "$k" -eq 7 ] && ok "all seven windows were opened" || bad "all seven windows were opened ($k)"
for R in 1 2 3 4 5; do
    if grep -q "ERROR: AddressSanitizer\|runtime error" "$WORK/stderr-$R" 2>/dev/null; then bad "no sanitizer report"; cat "$WORK/stderr-$R"; else ok "no sanitizer report in run $R"; fi
done
echo "$PASS passed, $FAIL failed"
[ "$FAIL" -eq 0 ]
