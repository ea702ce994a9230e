#!/usr/bin/env python3
"""Writes the bundle fixtures of the bundle tests into the folder given as argument.

ZIP bundles come from Python's zipfile and from the `zip` program, directory
bundles are plain folders; `unzip -Z1` lists what each archive holds, for the
tests to compare with.
"""
import os
import pathlib
import stat
import subprocess
import sys
import zipfile

INFO = b'bundle = { name = "Puzzle", url = "file:///movie.swf" }\n[player]\nquality = "high"\nscale_mode = "sideways"\n'


def zip_bundle(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)


def main(out):
    out = pathlib.Path(out)
    out.mkdir(parents=True, exist_ok=True)
    zip_bundle(out / "good.vndl", [("vindle-bundle.toml", INFO), ("content/movie.swf", b"FWS-movie"),
                                   ("content/a b.swf", b"spaced"), ("content/sub/x.txt", b"x" * 5000),
                                   ("Content/movie.swf", b"other case")])
    zip_bundle(out / "noinfo.vndl", [("content/movie.swf", b"FWS")])
    zip_bundle(out / "latin1.vndl", [("vindle-bundle.toml", 'bundle = { name = "Caf\u00e9", url = "file:///m.swf" }\n'.encode("latin-1"))])
    zip_bundle(out / "dotdot.vndl", [("vindle-bundle.toml", INFO), ("../evil.txt", b"evil"), ("content/../secret", b"s")])
    # A symbolic link entry: its data is the link's target text.
    with zipfile.ZipFile(out / "symlink.vndl", "w") as z:
        z.writestr("vindle-bundle.toml", INFO)
        link = zipfile.ZipInfo("content/link")
        link.create_system = 3
        link.external_attr = (stat.S_IFLNK | 0o777) << 16
        z.writestr(link, "/etc/passwd")
    (out / "notzip.vndl").write_bytes(b"this is no archive at all" * 10)
    # Stored entry whose data is changed after writing: the checksum no longer matches.
    with zipfile.ZipFile(out / "badcrc.vndl", "w", zipfile.ZIP_STORED) as z:
        z.writestr("vindle-bundle.toml", INFO)
        z.writestr("content/movie.swf", b"ABCDEFGHIJ")
    data = bytearray((out / "badcrc.vndl").read_bytes())
    at = data.find(b"ABCDEFGHIJ")
    data[at] = ord("Z")
    (out / "badcrc.vndl").write_bytes(bytes(data))

    # A directory bundle, zipped by the zip program as well.
    d = out / "dir"
    (d / "content" / "sub").mkdir(parents=True, exist_ok=True)
    (d / "vindle-bundle.toml").write_bytes(INFO)
    (d / "content" / "movie.swf").write_bytes(b"FWS-movie")
    (d / "content" / "a b.swf").write_bytes(b"spaced")
    (d / "content" / "sub" / "x.txt").write_bytes(b"x" * 5000)
    (out / "outside.txt").write_bytes(b"outside")
    for name, target in (("escape", "../../outside.txt"), ("inside", "sub/x.txt")):
        p = d / "content" / name
        if not p.is_symlink():
            p.symlink_to(target)
    subprocess.run(["zip", "-q", "-r", "-y", str(out / "zipcli.vndl"), "vindle-bundle.toml", "content/movie.swf",
                    "content/a b.swf", "content/sub/x.txt"], cwd=d, check=True)
    listing = subprocess.run(["unzip", "-Z1", str(out / "zipcli.vndl")], capture_output=True, check=True).stdout
    (out / "zipcli.list").write_bytes(listing)
    subprocess.run(["zip", "-q", "-P", "secret", str(out / "encrypted.vndl"), "vindle-bundle.toml",
                    "content/movie.swf"], cwd=d, check=True)

    (out / "plain").mkdir(exist_ok=True)
    (out / "movie.swf").write_bytes(b"FWS")
    (out / "movie.VNDL").write_bytes(b"FWS")


if __name__ == "__main__":
    main(sys.argv[1])
