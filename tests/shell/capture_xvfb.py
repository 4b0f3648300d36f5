#!/usr/bin/env python3
"""Drives the real Framewell main window under Xvfb the way a user does (xdotool,
through tests/support/window_driver.py): opens samples/demo.swf, types a width into the
locked width box, opens the effects panel and picks "Invert", steps the preview on,
captures the frame to a PNG through the save dialog, and then declines to overwrite
it, and tries a type the writer cannot produce. Checks that the panel docks at the main window's right edge (2 pixels over it),
that dragging either window by its background takes the other along, that the captured file equals
`framewell-cli capture` with the same frame, size and filter pixel for pixel (so no
effect reached it), that the declined overwrite left the file as it was, and that the refused type
shows an error and writes nothing.

    capture_xvfb.py --framewell BUILD/app/shell/Framewell --cli BUILD/cli/framewell-cli
                    [--shots docs/screenshots]

With --shots, the main window with the effects panel docked and the capture's save
dialog are saved there. Exit status 77 when Xvfb, xdotool or ImageMagick is
missing.
"""
import argparse, hashlib, os, shutil, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SKIP = 77

# Client-area places of the main window's controls (centres).
OPEN_BUTTON = (380 + 33, 49 + 15)
NEXT_BUTTON = (186 + 17, 419 + 15)
CAP_BUTTON = (226 + 17, 419 + 15)
PIC_WIDTH = (560 + 30, 188 + 10)
EFFECTS_BUTTON = (682 + 42, 421 + 13)
MAIN_IMAGE = (400, 20)  # the background strip at the top, free of controls
# The panel's effect buttons: left 4, top 28 + 40 x tag, 192 x 40.
def effect_button(tag):
    return (4 + 96, 28 + 40 * tag + 20)

INVERT = 4
FRAME = 5          # the preview is stepped on this many frames from frame 0
TYPED_WIDTH = 320  # demo.swf is 550 x 400: the lock gives Round(320 / 1.375) = 233
LOCKED_HEIGHT = 233


class Failed(Exception):
    pass


def md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--framewell", required=True)
    ap.add_argument("--cli", required=True)
    ap.add_argument("--shots")
    a = ap.parse_args()
    sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
    from window_driver import Screen, missing_tools
    if missing_tools():
        print("SKIP: needs", ", ".join(missing_tools()), "(scripts/install-deps.sh installs them)")
        return SKIP

    work = tempfile.mkdtemp(prefix="fw-capture-")
    movie = os.path.join(work, "demo.swf")
    shutil.copy(os.path.join(SOURCE, "samples", "demo.swf"), movie)
    shot_path = os.path.join(work, "shot.png")
    s = Screen(home=tempfile.mkdtemp(prefix="fw-home-"))
    s.env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    try:
        s.start(a.framewell)
        wid, g = s.find("FRAMEWELL ANIMATION", timeout=60)
        if not wid:
            raise Failed("the main window did not appear")
        mx, my = g[0], g[1]
        time.sleep(1.0)
        at = lambda p: (mx + p[0], my + p[1])

        # Open the movie: Open, the path typed into the dialog, Enter.
        s.click(*at(OPEN_BUTTON))
        time.sleep(1.5)
        s.type(movie)
        s.key("Return")
        time.sleep(2.5)

        # A locked width: the box's text replaced by typing.
        s.click(*at(PIC_WIDTH))
        s.key("ctrl+a")
        s.type(str(TYPED_WIDTH))
        time.sleep(0.5)

        # The effects panel slides out and docks at the right edge.
        s.click(*at(EFFECTS_BUTTON))
        time.sleep(1.5)
        panel, pg = s.find("^Effects$", timeout=5)
        if not panel:
            raise Failed("the effects panel did not appear")
        px, py, _, _ = pg
        if (px, py) != (mx + 790 - 2, my):
            raise Failed(f"the panel stands at {px},{py}, not docked at {mx + 788},{my}")
        s.click(px + effect_button(INVERT)[0], py + effect_button(INVERT)[1])
        time.sleep(1.5)
        if s.find("^Effects$", timeout=1)[0]:
            raise Failed("the panel did not close after an effect was picked")

        # Reopened, it docks at the window again; dragging the window takes it along.
        s.click(*at(EFFECTS_BUTTON))
        time.sleep(1.5)
        panel, pg = s.find("^Effects$", timeout=5)
        if not panel:
            raise Failed("the effects panel did not open again")
        px, py, _, _ = pg
        if (px, py) != (mx + 788, my):
            raise Failed(f"the reopened panel stands at {px},{py}")
        if a.shots:
            os.makedirs(a.shots, exist_ok=True)
            raw = s.shot("main-with-effects", crop=(mx, my, 790 + 200, 530))
            subprocess.run(["convert", raw, os.path.join(a.shots, "main-with-effects.png")], check=True)
        s.drag(*at(MAIN_IMAGE), mx + MAIN_IMAGE[0] - 120, my + MAIN_IMAGE[1] + 40)
        time.sleep(0.5)
        nx, ny, _, _ = s.geometry(wid)
        px, py, _, _ = s.geometry(panel)
        if (nx, ny) == (mx, my):
            raise Failed("the main window did not move when its background was dragged")
        if (px, py) != (nx + 788, ny):
            raise Failed(f"the docked panel did not follow: window {nx},{ny}, panel {px},{py}")
        # Dragged by its own background, the panel takes the window along.
        s.drag(px + 60, py + 12, px + 60 + 50, py + 12 + 30)
        time.sleep(0.5)
        qx, qy, _, _ = s.geometry(panel)
        nx, ny, _, _ = s.geometry(wid)
        if (qx, qy) == (px, py):
            raise Failed("the panel did not move when its background was dragged")
        if (nx, ny) != (qx - 788, qy):
            raise Failed(f"the window did not follow the panel: panel {qx},{qy}, window {nx},{ny}")
        mx, my, px, py = nx, ny, qx, qy
        s.click(px + 144 + 22, py + 9)  # the panel's close button
        time.sleep(1.5)

        # Step the preview on and capture.
        for _ in range(FRAME):
            s.click(*at(NEXT_BUTTON))
        before = s.windows()
        s.click(*at(CAP_BUTTON))
        time.sleep(2.0)
        dialogs = s.windows() - before
        if not dialogs:
            raise Failed("the save dialog did not appear")
        dialog = sorted(dialogs)[-1]
        if a.shots:
            dx, dy, dw, dh = s.geometry(dialog)
            raw = s.shot("capture-save-dialog", crop=(dx, dy, dw, dh))
            subprocess.run(["convert", raw, os.path.join(a.shots, "capture-save-dialog.png")], check=True)
        s.key("ctrl+a")
        s.type(shot_path)
        s.key("Return")
        for _ in range(40):
            if os.path.exists(shot_path):
                break
            time.sleep(0.25)
        time.sleep(0.5)
        if not os.path.exists(shot_path):
            raise Failed("no file was captured")

        # The same frame, size and filter from the command line.
        cli_path = os.path.join(work, "cli.png")
        r = subprocess.run([a.cli, "capture", movie, "--frame", str(FRAME), "-o", cli_path, "--size",
                            f"{TYPED_WIDTH}x{LOCKED_HEIGHT}", "--filter", "sharpen"],
                           capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            raise Failed("framewell-cli capture failed: " + r.stderr)
        size = subprocess.run(["identify", "-format", "%wx%h", shot_path], capture_output=True, text=True).stdout
        if size != f"{TYPED_WIDTH}x{LOCKED_HEIGHT}":
            raise Failed(f"the capture is {size}, not {TYPED_WIDTH}x{LOCKED_HEIGHT}")
        r = subprocess.run(["compare", "-metric", "AE", shot_path, cli_path, "null:"],
                           capture_output=True, text=True)
        if r.stderr.strip() != "0":
            raise Failed(f"the capture differs from framewell-cli's in {r.stderr.strip()} pixels")

        # Capturing again over the same name: the question, declined with Escape.
        old = md5(shot_path)
        before = s.windows()
        s.click(*at(CAP_BUTTON))
        time.sleep(2.0)
        s.key("ctrl+a")
        s.type(shot_path)
        s.key("Return")
        time.sleep(1.5)
        if not (s.windows() - before):
            raise Failed("no overwrite question appeared")
        s.key("Escape")
        time.sleep(1.0)
        if md5(shot_path) != old:
            raise Failed("a declined overwrite changed the file")
        # A type the writer cannot produce: the error box, and no file.
        pdf_path = os.path.join(work, "shot.pdf")
        before = s.windows()
        s.click(*at(CAP_BUTTON))
        time.sleep(2.0)
        s.key("ctrl+a")
        s.type(pdf_path)
        s.key("Return")
        time.sleep(1.5)
        if not (s.windows() - before):
            raise Failed("no error was shown for a .pdf capture")
        if a.shots:
            s.shot("capture-refused")
        s.key("Return")
        time.sleep(1.0)
        if os.path.exists(pdf_path):
            raise Failed("a .pdf file was written")
        if s.find("FRAMEWELL ANIMATION", timeout=5)[0] is None:
            raise Failed("the program did not go on after the error")

        print(f"ok: panel docked, each window dragged the other; capture {TYPED_WIDTH}x{LOCKED_HEIGHT} of frame {FRAME} "
              "equals framewell-cli's; a declined overwrite kept the file")
        return 0
    except Failed as e:
        s.shot("capture-xvfb-failure")
        print("FAILED:", e)
        return 1
    finally:
        s.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
