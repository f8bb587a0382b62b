#!/usr/bin/python3
"""Renders the README's pictures again (tools/screenshots) and compares them with the committed ones
in docs/screenshots, so that the README never shows a stale or broken box.

  compare_pictures.py [--only NAME]... [--keep DIR]

A picture passes when the box reads the same text (the caption and text the helper recorded, kept in
each PNG) and looks the same: same size, and at most MAX_DIFFERING pixels differ by more than
CHANNEL_TOLERANCE in any colour channel. Rendering here is deterministic (repeated renderings are
identical to the bit), so the tolerance only absorbs faint anti-aliasing shifts a FreeType or Wine
update may bring, while one glyph changed, lost or turned into a rectangle differs in far more pixels.

The report's raise address changes with every change to the code. Where only it moved, its text line
is the only place allowed to differ: the differing pixels must fit in one line of text.

On a failure the new renderings stay in DIR (default build/pictures-test) beside a picture of the
differences; `make screenshots` re-renders the committed pictures when the change is meant.
"""

import argparse
import re
import shutil
import subprocess
import sys
from pathlib import Path

from PIL import Image, ImageChops

ROOT = Path(__file__).resolve().parent.parent.parent
COMMITTED = ROOT / "docs" / "screenshots"

CHANNEL_TOLERANCE = 40  # of 255
MAX_DIFFERING = 16  # pixels
ADDRESS = re.compile(r"(?<= at )[0-9A-F]{8}(?=\.)")
ADDRESS_LINE = (100, 16)  # the most an 8-digit address and its full stop cover, in pixels (width, height)


def box_text(picture):
    """The caption and text the box showed, as recorded in the PNG by tools/screenshots."""
    return picture.text.get("Caption"), picture.text.get("Text")


def differing(old, new):
    """The mask of pixels that differ by more than the tolerance in any channel."""
    difference = ImageChops.difference(old.convert("RGB"), new.convert("RGB"))
    channels = [band.point(lambda v: 255 if v > CHANNEL_TOLERANCE else 0) for band in difference.split()]
    return ImageChops.lighter(ImageChops.lighter(channels[0], channels[1]), channels[2])


def judge(name, old, new):
    """None when `new` may stand for `old`, else why not."""
    old_caption, old_text = box_text(old)
    new_caption, new_text = box_text(new)
    only_address_moved = False
    if (old_caption, old_text) != (new_caption, new_text):
        if old_caption == new_caption and old_text and new_text and ADDRESS.sub("", old_text) == ADDRESS.sub("", new_text):
            only_address_moved = True
        else:
            return (f"the box now reads caption {new_caption!r}, text {new_text!r};"
                    f" the picture shows caption {old_caption!r}, text {old_text!r}")
    if old.size != new.size:
        return f"the box is now {new.size[0]}x{new.size[1]} pixels, the picture {old.size[0]}x{old.size[1]}"
    mask = differing(old, new)
    count = sum(1 for v in mask.getdata() if v)
    if only_address_moved:
        box = mask.getbbox()
        if box and (box[2] - box[0] > ADDRESS_LINE[0] or box[3] - box[1] > ADDRESS_LINE[1]):
            return (f"the raise address moved and the pixels differ over {box[2] - box[0]}x{box[3] - box[1]},"
                    f" more than its line ({ADDRESS_LINE[0]}x{ADDRESS_LINE[1]})")
        print(f"ok   {name}: the same but for the raise address ({count} pixels in its line)")
        return None
    if count > MAX_DIFFERING:
        return f"{count} pixels differ by more than {CHANNEL_TOLERANCE} (at most {MAX_DIFFERING} may)"
    print(f"ok   {name}: {count} pixels differ by more than {CHANNEL_TOLERANCE}")
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--only", action="append", default=[], help="compare only this picture; repeatable")
    parser.add_argument("--keep", type=Path, default=ROOT / "build" / "pictures-test")
    args = parser.parse_args()

    names = args.only or sorted(p.stem for p in COMMITTED.glob("*.png"))
    missing = [n for n in names if not (COMMITTED / f"{n}.png").is_file()]
    if not names or missing:
        print(f"FAIL: no committed picture {missing or ''} in {COMMITTED}: run `make screenshots`")
        return 1
    work = args.keep / "-".join(names)
    shutil.rmtree(work, ignore_errors=True)
    only = [arg for n in names for arg in ("--only", n)]
    rendered = subprocess.run([str(ROOT / "tools" / "screenshots"), "--out", str(work), *only],
                              stdin=subprocess.DEVNULL)
    if rendered.returncode != 0:
        print("FAIL: tools/screenshots could not render the boxes")
        return 1

    failed = 0
    for name in names:
        with Image.open(COMMITTED / f"{name}.png") as old, Image.open(work / f"{name}.png") as new:
            problem = judge(name, old, new)
            if problem:
                failed += 1
                if old.size == new.size:
                    differing(old, new).save(work / f"{name}-differences.png")
                print(f"FAIL {name}: {problem}")
                print(f"     the new rendering is {work / (name + '.png')}; if the change is meant,"
                      " `make screenshots` re-renders the committed pictures")
    if not failed:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(names) - failed} pictures match, {failed} do not")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
