"""Renders Brontiv's boxes as the user sees them and writes them as PNG pictures (for the README).

  tools/screenshots [--out DIR] [--only NAME] [--keep]

Runs the shipped i686 build/win32/Brontiv.exe under 32-bit Wine (the x86_64 build where no 32-bit
route works, as tools/demo does) with Wine's X11 driver on a private Xvfb display, where Wine draws
the title bars itself (no window manager). The e2e helper starts the exe and takes each box's
picture, frame and title bar included, before pressing OK. Pictures (default DIR: docs/screenshots):

  install-notice.png          a library registered, on a system whose ANSI code page is 936
  removal-notice.png          the same library removed again
  report.png                  the error report of a run without any Delphi
  install-notice-cp1252.png   the install notice on a system whose ANSI code page is 1252
  usage.png                   the usage text, for Brontiv.exe /?
  waiting.png                 the box of a start that has waited 20 s for another holder of the lock
  usage-cp1252.png, waiting-cp1252.png   the same two on code page 1252 (not in the README)
  not-understood.png, no-library.png (and -cp1252)   a switch not understood, /install with no library
                              beside the exe for the user's Delphi (not in the README)
  status.png                  what /status shows: one library registered here, another's missing
  another-account.png         the question of a start as another account than the desktop's user
  restart-delphi.png          the box after an install while Delphi runs
  status-cp1252.png, another-account-cp1252.png, restart-delphi-cp1252.png
                              the same three on code page 1252 (not in the README)
  no-library-here.png         the exe started alone, with Delphi but no library for it beside it
  never-started.png           a Delphi 7 the machine has but the user never started
  no-library-here-cp1252.png, never-started-cp1252.png   the same two on code page 1252 (not in the README)
  status-another-account.png, never-started-profile.png (and -cp1252)   /status as another account
                              than the desktop's user, and Delphi never started with -rD7Test (not in
                              the README)

Each PNG carries the box's caption and text as the user reads them (the helper's wide reading) in
its text chunks, so that tests/pictures can tell a changed text from a changed rendering. Debian's python3 with
python3-pil, Xvfb and the fonts come from tools/install-deps.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

from PIL import Image, PngImagePlugin

from testkit import benches, builds, scenarios, wineprefix

ROOT = builds.ROOT

SCREEN = "1024x768x24"
# The prefixes the scenarios copy, one per loader, kept by CTest's fixtures (tests/e2e/CMakeLists.txt).
TEMPLATES = ROOT / "build" / "host" / "wine-templates"

# The scenarios' prefixes draw nothing (the null driver); pictures need Wine's X11 driver.
X11_DRIVER = r"""REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Graphics"="x11"
"""

# Without a window manager Wine's X11 driver leaves the frame to nobody; undecorated, Wine draws the
# title bar, its caption and the close button itself, as Windows does.
X11_SETTINGS = r"""
[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="N"
"""


def multi_sz(*strings):
    return "hex(7):" + ",".join(f"{b:02x}" for b in b"".join(t.encode() + b"\0" for t in strings) + b"\0")


# Windows shows Chinese in a Western system's dialogs through font linking: Tahoma, the dialog and
# caption font, falls back to a CJK font for the characters it lacks. Wine's own links name Windows'
# CJK font files, which Debian does not have; link the CJK font tools/install-deps installs instead.
# Wine looks links up by the face's full name, so the bold face of the caption needs its own.
CJK_FONT = multi_sz("wqy-microhei.ttc,WenQuanYi Micro Hei")
FONT_LINK = rf"""
[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]
"Tahoma"={CJK_FONT}
"Tahoma Bold"={CJK_FONT}
"""


class Picture:
    def __init__(self, name, locale, run, box):
        self.name, self.locale, self.run, self.box = name, locale, run, box


# One Delphi 7 with its library beside the exe: run 1 installs, run 2 removes, run 3 finds no IDE,
# run 4 is asked for its usage, run 5 waits for another holder of the lock and is cancelled, run 6 is
# given a switch it does not know, run 7 is asked to install with no library for Delphi 6, run 8 is
# asked for the status with Delphi 5's library registered from another folder and missing here, run
# 9 runs as another account (cancelled), run 10 installs while Delphi runs, run 11 runs as
# LocalSystem (no box: its record alone; kept so that the runs keep their numbers), run 12 finds Delphi 6 and only Delphi 7's library, run 13 finds Delphi 7 installed on the
# machine and never started, run 14 asks /status as another account, run 15 finds Delphi 7 never
# started with -rD7Test. Each run: its seed, whether the Borland tree is cleared first, the steps
# before it.
LIBRARY = {b"Quillmak7.dll": scenarios.GOOD_DATE}
RUNS = [(scenarios.tree(["7.0"]), True, []), ({}, False, []), ({}, True, []),
        (scenarios.tree(["7.0"]), True, [scenarios.args("/?")]),
        (scenarios.tree(["7.0"]), True, [scenarios.steps.Hold(scenarios.RUN_LOCK),
                                         scenarios.steps.Answer(1, scenarios.IDCANCEL)]),
        (scenarios.tree(["7.0"]), True, [scenarios.args("/bogus")]),
        (scenarios.tree(["6.0"]), True, [scenarios.args("/install")]),
        (scenarios.tree(["7.0", "5.0"], experts={
            "7.0": {"Quillmak7": scenarios.at(builds.EXE_FOLDER, b"Quillmak7")},
            "5.0": {"Quillmak5": scenarios.at(scenarios.OLD, b"Quillmak5")}}), True, [scenarios.args("/status")]),
        (scenarios.tree(["7.0"]), True, [scenarios.AS_ADMINISTRATOR, scenarios.steps.Answer(1, scenarios.IDCANCEL)]),
        (scenarios.tree(["7.0"]), True, [scenarios.IDE]),
        (scenarios.tree(["7.0"]), True, [scenarios.AS_LOCAL_SYSTEM]),
        (scenarios.tree(["6.0"]), True, []),
        ({}, True, scenarios.machine("7.0")),
        (scenarios.SEVEN_HERE, True, [scenarios.AS_ADMINISTRATOR, scenarios.args("/status")]),
        (scenarios.tree(["7.0"]), True, scenarios.machine("7.0") + [scenarios.args("/profile=D7Test")])]
WESTERN = scenarios.Locale("en_US.UTF-8", "en_US.UTF-8")  # code page 1252
PICTURES = [
    Picture("install-notice", scenarios.CHINESE, 1, 1),
    Picture("removal-notice", scenarios.CHINESE, 2, 1),
    Picture("report", scenarios.CHINESE, 3, 1),
    Picture("install-notice-cp1252", WESTERN, 1, 1),
    Picture("usage", scenarios.CHINESE, 4, 1),
    Picture("waiting", scenarios.CHINESE, 5, 1),
    Picture("usage-cp1252", WESTERN, 4, 1),
    Picture("waiting-cp1252", WESTERN, 5, 1),
    Picture("not-understood", scenarios.CHINESE, 6, 1),
    Picture("no-library", scenarios.CHINESE, 7, 1),
    Picture("not-understood-cp1252", WESTERN, 6, 1),
    Picture("no-library-cp1252", WESTERN, 7, 1),
    Picture("status", scenarios.CHINESE, 8, 1),
    Picture("another-account", scenarios.CHINESE, 9, 1),
    Picture("restart-delphi", scenarios.CHINESE, 10, 2),
    Picture("status-cp1252", WESTERN, 8, 1),
    Picture("another-account-cp1252", WESTERN, 9, 1),
    Picture("restart-delphi-cp1252", WESTERN, 10, 2),
    Picture("no-library-here", scenarios.CHINESE, 12, 1),
    Picture("never-started", scenarios.CHINESE, 13, 1),
    Picture("no-library-here-cp1252", WESTERN, 12, 1),
    Picture("never-started-cp1252", WESTERN, 13, 1),
    Picture("status-another-account", scenarios.CHINESE, 14, 1),
    Picture("never-started-profile", scenarios.CHINESE, 15, 1),
    Picture("status-another-account-cp1252", WESTERN, 14, 1),
    Picture("never-started-profile-cp1252", WESTERN, 15, 1),
]


class Xvfb:
    """A private X server; -displayfd lets it pick a free display number itself."""

    def __enter__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", SCREEN, "-nolisten", "tcp",
                                        "-dpi", "96"],
                                       pass_fds=[write], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.server.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
        return self

    def __exit__(self, *_):
        self.server.terminate()
        self.server.wait(timeout=30)


def render_locale(build, display, locale, pictures, work):
    """Plays the runs in a fresh prefix made under `locale`, a system of that code page; returns
    {(run, box): (bmp, (caption, text) as the user reads them)}."""
    prefix = wineprefix.WinePrefix(work / "prefix", build.wine, wrapper=build.wrapper, display=True,
                                   settings=X11_SETTINGS + FONT_LINK)
    prefix.env.update(DISPLAY=display, LANG=locale.ctype, LC_ALL=locale.ctype)
    prefix.env.pop("WAYLAND_DISPLAY", None)
    if locale == scenarios.CHINESE:
        # The locale the scenarios' prefixes are made in: a copy of the one of the same loader (made
        # now where CTest's fixture has not made it yet), switched from the null graphics driver to
        # X11, with Wine's own fonts. A prefix made in another locale has other fonts set up.
        template = wineprefix.make_template(TEMPLATES / ("win32" if build.route else "win64"), build.wine,
                                            build.wrapper)
        prefix.create(template.path)
        prefix.apply(X11_DRIVER + X11_SETTINGS + FONT_LINK)
        prefix.add_wine_fonts()
    else:
        prefix.create()
    prefix.start()
    shots = work / "shots"
    shots.mkdir(parents=True, exist_ok=True)
    wanted = {(p.run, p.box) for p in pictures}
    needed = {run for run, _ in wanted}
    for number in sorted(needed, reverse=True):  # a run that does not clear the tree goes on from the one before
        while not RUNS[number - 1][1]:
            number -= 1
            needed.add(number)
    found = {}
    try:
        for number, (seed, clear, before) in enumerate(RUNS, 1):
            if number not in needed:
                continue
            scenario = scenarios.Scenario("screenshots", builds.EXE_FOLDER, LIBRARY, seed, [], locale=locale)
            # The helper numbers runs within one script: each script here is its run 1.
            folder = shots / f"run{number}"
            folder.mkdir(exist_ok=True)
            boxes = benches.play_one_run(prefix, build.exe, build.helper, scenario, work, number, clear,
                                         ["--pictures", wineprefix.windows_path(folder)], before=before).wide_boxes
            for box_number, box in enumerate(boxes, 1):
                found[(number, box_number)] = (folder / f"run1-box{box_number}.bmp", box)
    finally:
        prefix.stop()
    missing = wanted - set(found)
    if missing:
        raise RuntimeError(f"no box appeared for (run, box) {sorted(missing)} under {locale.ctype}")
    return found


def save_png(bmp, box, target):
    caption, text = box
    info = PngImagePlugin.PngInfo()
    info.add_itxt("Caption", caption)
    info.add_itxt("Text", text)
    with Image.open(bmp) as picture:
        picture.convert("RGB").save(target, pnginfo=info, optimize=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", type=Path, default=ROOT / "docs" / "screenshots")
    parser.add_argument("--only", action="append", help="render only this picture (name without .png); repeatable")
    parser.add_argument("--keep", action="store_true", help="keep the work folder under build/screenshots")
    args = parser.parse_args()
    chosen = [p for p in PICTURES if not args.only or p.name in args.only]
    if not chosen:
        parser.error("no such picture; the names are " + ", ".join(p.name for p in PICTURES))

    build = builds.shown_build()
    if not build.route:
        print("screenshots: no 32-bit Wine route here: rendering the x86_64 build instead")
    for needed in (build.exe, build.helper):
        if not needed.is_file():
            sys.exit(f"screenshots: {needed} is missing (run `make build` first)")
    started = time.monotonic()
    work = ROOT / "build" / "screenshots" / f"work-{os.getpid()}"
    args.out.mkdir(parents=True, exist_ok=True)
    try:
        with Xvfb() as screen:
            for locale in dict.fromkeys(p.locale for p in chosen):
                pictures = [p for p in chosen if p.locale == locale]
                found = render_locale(build, screen.display, locale, pictures, work / locale.ctype)
                for p in pictures:
                    bmp, box = found[(p.run, p.box)]
                    save_png(bmp, box, args.out / f"{p.name}.png")
                    print(f"screenshots: {args.out / (p.name + '.png')}")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    print(f"screenshots: {len(chosen)} pictures in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()
