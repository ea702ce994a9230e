#!/usr/bin/env bash
# xvfb-run on a display number chosen at random from 100 up (`-a` then takes
# the next free one). xvfb-run's own choice starts at 99 every time, so one
# window test after another takes the same number while the last test's server
# is still going away, and that server's exit can remove the socket the new one
# has just made: the new test's program then finds no display.
exec xvfb-run -a -n $((100 + RANDOM % 800)) "$@"
