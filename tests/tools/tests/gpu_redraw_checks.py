#!/usr/bin/env python3
"""Plays movies through vindle-run's GPU renderer with VINDLE_VERIFY_REDRAW=on
and fails when any partial or unchanged frame differs from its whole redraw.

    gpu_redraw_checks.py VINDLE_RUN DIR MOVIE...

Each movie plays 48 frames with --renderer gpu --png DIR/NAME-%d.png. A MOVIE
named "filters", "blends" or "button" is first written into DIR by the fixture
builder of the same name (filter_movie.py, blend_movie.py, button_movie.py).
A run fails on a non-zero exit or on a "Redraw check" line in its log.
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
BUILT = {'filters': 'filter_movie.py', 'blends': 'blend_movie.py', 'button': 'button_movie.py'}


def main(runner, folder, movies):
    os.makedirs(folder, exist_ok=True)
    env = dict(os.environ)
    env.setdefault('VK_ICD_FILENAMES', '/usr/share/vulkan/icd.d/lvp_icd.x86_64.json')
    env['VINDLE_VERIFY_REDRAW'] = 'on'
    failures = 0
    for movie in movies:
        if movie in BUILT:
            path = os.path.join(folder, movie + '.swf')
            subprocess.run([sys.executable, os.path.join(HERE, BUILT[movie]), path], check=True)
        else:
            path = movie
        name = os.path.splitext(os.path.basename(path))[0]
        r = subprocess.run([runner, path, '--frames', '48', '--renderer', 'gpu', '--png',
                            os.path.join(folder, name + '-%d.png')], env=env, timeout=600,
                           capture_output=True, text=True)
        checks = [line for line in r.stderr.splitlines() if 'Redraw check' in line]
        if r.returncode != 0 or checks:
            failures += 1
            print('FAILED: %s (exit %d)' % (movie, r.returncode))
            for line in checks[:5]:
                print('  ' + line)
            sys.stdout.write(r.stderr[-2000:])
        else:
            print('ok: %s' % movie)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
