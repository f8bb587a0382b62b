"""Renders the README's pictures again (tools/screenshots) and compares them with the committed ones
in docs/screenshots, so that the README never shows a stale or broken box.

  python3 -m pytest tests/pictures [--picture NAME]...    (every committed picture without one)

A picture passes when the box reads the same text (the caption and text the helper recorded, kept in
each PNG) and looks the same: same size, and at most MAX_DIFFERING pixels differ by more than
CHANNEL_TOLERANCE in any colour channel (why these: docs/measurements.md).

The report's raise address changes with every change to the code. Where only it moved, its text line
is the only place allowed to differ: the differing pixels must fit in one line of text.

On a failure the new renderings stay in pytest's work folder beside a picture of the differences
(--basetemp DIR keeps them in DIR); `make screenshots` re-renders the committed pictures when the
change is meant.
"""

import re
import subprocess

import pytest
from PIL import Image, ImageChops

from testkit.builds import ROOT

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
        return None
    if count > MAX_DIFFERING:
        return f"{count} pixels differ by more than {CHANNEL_TOLERANCE} (at most {MAX_DIFFERING} may)"
    return None


def chosen_pictures(config):
    return config.getoption("--picture") or sorted(p.stem for p in COMMITTED.glob("*.png"))


def pytest_generate_tests(metafunc):
    if "name" in metafunc.fixturenames:
        metafunc.parametrize("name", chosen_pictures(metafunc.config))


@pytest.fixture(scope="module")
def rendered(request, tmp_path_factory):
    """The chosen pictures rendered anew by tools/screenshots, in one go: their folder."""
    names = chosen_pictures(request.config)
    work = tmp_path_factory.mktemp("pictures")
    only = [arg for name in names for arg in ("--only", name)]
    done = subprocess.run([str(ROOT / "tools" / "screenshots"), "--out", str(work), *only], stdin=subprocess.DEVNULL)
    assert done.returncode == 0, "tools/screenshots could not render the boxes"
    return work


def test_the_picture_shows_the_box_as_it_is_now(name, rendered):
    committed = COMMITTED / f"{name}.png"
    assert committed.is_file(), f"no committed picture {name} in {COMMITTED}: run `make screenshots`"
    with Image.open(committed) as old, Image.open(rendered / f"{name}.png") as new:
        problem = judge(name, old, new)
        if problem and old.size == new.size:
            differing(old, new).save(rendered / f"{name}-differences.png")
    assert problem is None, (f"{problem}; the new rendering is {rendered / (name + '.png')}; if the change is meant,"
                             " `make screenshots` re-renders the committed pictures")
