#!/usr/bin/env python3
"""Drives the real Framewell main window under Xvfb the way a user does, with xdotool
(through tests/support/window_driver.py): Open, a path typed into the open dialog and
Enter; both failed opens and their messages; play and pause; typed frame edits; a
dragged start marker. Checks the labels' and edits' texts (read back from the screen
with tesseract) and that the preview shows the movie's frame (the preview's pixels
against `framewell-cli render` of the same frame at the preview's size).

    main_window_xvfb.py --framewell BUILD/app/shell/Framewell --cli BUILD/cli/framewell-cli
                        [--shots docs/screenshots]

With --shots, the main window with samples/demo.swf open and a failed open are
saved there (rounded and shadowed like the other screenshots). Exit status 77 when
Xvfb, xdotool, tesseract or ImageMagick is missing.
"""
import argparse, os, re, shutil, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SKIP = 77

# Client-area places of the main window's controls.
OPEN_BUTTON = (380 + 33, 49 + 15)
PANEL3 = (21, 87)
PLAY, PAUSE, STOP = (26 + 17, 419 + 15), (66 + 17, 419 + 15), (106 + 17, 419 + 15)
SS_EDIT, ES_EDIT = (341, 444, 41, 17), (449, 444, 41, 17)
START_MARKER_TOP = 408
LABELS = {  # value labels: left, top, width, height
    "size_info": (571, 81, 56, 17), "aspect_info": (571, 105, 60, 17),
    "frame_info": (699, 81, 75, 17), "work_info": (699, 105, 75, 17),
    "total_info": (576, 309, 110, 17),
}
STRIP_SCALE_DEMO = 207 / 59  # pixels per frame of the 60-frame demo


class Failed(Exception):
    pass


def banker_round(v):
    return int(round(v))  # Python rounds half to even, as the program does


def norm(text):
    """Letters, digits and the few signs the labels use, for comparing OCR output."""
    t = text.replace("×", "x").replace("X", "x").lower()
    return re.sub(r"[^a-z0-9.:]", "", t)


class MainWindow:
    def __init__(self, screen, framewell):
        self.s = screen
        self.s.start(framewell)
        # The main window appears once the splash has faded out.
        self.wid, g = self.s.find("FRAMEWELL ANIMATION", timeout=60)
        if not self.wid:
            raise Failed("the main window did not appear")
        self.x, self.y, _, _ = g
        time.sleep(1.0)

    def at(self, p):
        return self.x + p[0], self.y + p[1]

    def click(self, p):
        self.s.click(*self.at(p))

    def shot(self, name, rect=None):
        """Screenshot of a client rectangle (left, top, width, height), default the window."""
        x, y, w, h = rect or (0, 0, 790, 530)
        return self.s.shot(name, crop=(self.x + x, self.y + y, w, h))

    def read(self, name, rect, light_on_dark=False, psm="7"):
        """The text shown in a client rectangle as tesseract reads it, once for each of
        two preparations of the enlarged picture (small text reads better one way or
        the other)."""
        png = self.shot("ocr-" + name, rect)
        texts = []
        for i, prep in enumerate((["-resize", "300%", "-sharpen", "0x1"],
                                  ["-filter", "Lanczos", "-resize", "600%", "-threshold", "60%"])):
            big = f"{png[:-4]}-{i}.png"
            args = ["convert", png, "-colorspace", "gray"] + (["-negate"] if light_on_dark else [])
            subprocess.run(args + prep + ["-bordercolor", "white", "-border", "20", big], check=True)
            # One thread: on a busy machine tesseract's thread pool spins for seconds.
            r = subprocess.run(["tesseract", big, "-", "--psm", psm], capture_output=True, text=True, timeout=60,
                               env=dict(os.environ, OMP_THREAD_LIMIT="1"))
            texts.append(r.stdout.strip())
        return texts

    def open(self, path):
        before = self.s.windows()
        self.click(OPEN_BUTTON)
        dialog = self.wait_new_window(before, "the open dialog")
        self.s.type(path)
        self.s.key("Return")
        time.sleep(2.0)
        return dialog

    def wait_new_window(self, before, what, timeout=15):
        end = time.time() + timeout
        while time.time() < end:
            new = self.s.windows() - before
            if new:
                return sorted(new)[-1]
            time.sleep(0.25)
        raise Failed(what + " did not appear")

    def type_into(self, edit, text, finish="Return"):
        """Selects an edit's number with a double click, types `text` over it (the
        edits discard backspace and the clipboard keys) and finishes the number with
        `finish` (a key, or None to leave it unfinished)."""
        left, top, w, h = edit
        x, y = self.at((left + w // 2, top + h // 2))
        self.s.xdo("mousemove", str(x), str(y))
        time.sleep(0.15)
        self.s.xdo("click", "--repeat", "2", "--delay", "80", "1")
        time.sleep(0.3)
        self.s.type(text)
        if finish:
            self.s.key(finish)
        time.sleep(1.2)  # the labels are redrawn once the number has been taken


class Checks:
    def __init__(self):
        self.failures = []
        self.start = time.time()

    def report(self, what, ok, detail):
        print(f"{'ok  ' if ok else 'FAIL'} {time.time() - self.start:5.1f}s {what} {detail}")
        if not ok:
            self.failures.append(what)

    def reads(self, what, texts, want):
        """Passes when either reading of the screen gives the wanted text."""
        self.report(what, any(norm(t) == norm(want) for t in texts), f"{texts!r} (want {want!r})")

    def shows(self, what, texts, part):
        self.report(what, any(norm(part) in norm(t) for t in texts), f"{texts!r} (want {part!r})")

    def true(self, what, ok, detail=""):
        self.report(what, ok, detail)


def finish_shot(src, dst):
    """Cuts a window picture to its rounded outline with a soft shadow, as
    scripts/take-screenshots.sh does."""
    w, h = 789, 529  # the outline leaves out the first row and column
    subprocess.run(["convert", src, "-crop", f"{w}x{h}+1+1", "+repage",
                    "(", "-size", f"{w}x{h}", "xc:none", "-fill", "white",
                    "-draw", f"roundrectangle 0,0,{w - 1},{h - 1},4,4", ")",
                    "-alpha", "set", "-compose", "DstIn", "-composite",
                    "(", "+clone", "-background", "#0b1020", "-shadow", "45x10+0+6", ")", "+swap",
                    "-background", "none", "-compose", "Over", "-layers", "merge", "+repage", dst], check=True)
    print("wrote", dst)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--framewell", required=True)
    ap.add_argument("--cli", required=True)
    ap.add_argument("--shots")
    a = ap.parse_args()

    sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
    from window_driver import Screen, same_picture, missing_tools
    missing = missing_tools(("tesseract",))
    if missing:
        print("SKIP: needs", ", ".join(missing), "(scripts/install-deps.sh installs them)")
        return SKIP

    home = tempfile.mkdtemp(prefix="fw-xvfb-")
    demo = os.path.join(home, "Movies", "demo.swf")  # where a user keeps it
    os.makedirs(os.path.dirname(demo))
    shutil.copy(os.path.join(SOURCE, "samples", "demo.swf"), demo)
    not_swf = os.path.join(home, "notes.swf")  # a header of sorts, but no movie
    shutil.copy(os.path.join(SOURCE, "README.md"), not_swf)
    bad_zlib = os.path.join(home, "broken.swf")  # a compressed header that does not inflate
    with open(bad_zlib, "wb") as f:
        f.write(b"CWS\x0a\x64\x00\x00\x00\x12\x34\x56\x78\x9a")

    def render(frame, name):
        out = os.path.join(home, name)
        subprocess.run([a.cli, "render", demo, "--frame", str(frame), "--size", "437x318", "-o", out],
                       check=True, capture_output=True)
        return out

    def preview_is(frame, what):
        shown = w.shot(f"preview-{frame}", (PANEL3[0] + 21, PANEL3[1], 437, 318))
        ok, detail = same_picture(render(frame, f"frame{frame}.png"), shown)
        c.true(what, ok, detail)

    def expect_labels(values, what):
        for name, want in values.items():
            c.reads(f"{what}: {name}", w.read(name, LABELS[name]), want)

    c = Checks()
    s = Screen(home=home)
    try:
        w = MainWindow(s, a.framewell)

        # A file that is no movie the player can show.
        before = s.windows()
        w.open(not_swf)
        box = w.wait_new_window(before | {w.wid}, "the message dialog")
        bx, by, bw, bh = s.geometry(box)
        message_rect = (bx - w.x + 70, by - w.y + 55, bw - 90, 60)
        c.shows("message for a file the player cannot show", w.read("message-swf", message_rect, psm="6"),
                "Can not be recognize the SWF format!")
        if a.shots:
            failed = w.shot("open-failed")
        s.key("Escape")
        time.sleep(0.8)

        # A header that cannot be read.
        before = s.windows()
        w.open(bad_zlib)
        w.wait_new_window(before | {w.wid}, "the message dialog")
        c.shows("message for an unreadable header", w.read("message-video", message_rect, psm="6"),
                "Can not be recognize the video format!")
        s.key("Escape")
        time.sleep(0.8)

        # The demo movie.
        w.open(demo)
        expect_labels({"size_info": "550 x 400", "aspect_info": "1.38 : 1", "frame_info": "59 Frames.",
                       "work_info": "59 Frames.", "total_info": "Total:59 Frames."}, "opened")
        c.reads("ES_EDIT after opening", w.read("es", ES_EDIT, True), "59")
        preview_is(0, "preview shows frame 0 after opening")

        # Play for a while, pause: the playhead has moved on.
        w.click(PLAY)
        time.sleep(1.2)
        w.click(PAUSE)
        time.sleep(0.3)
        shown = w.read("ss-played", SS_EDIT, True)
        c.true("playing moved the playhead", any(t.isdigit() and int(t) > 5 for t in shown), repr(shown))
        w.click(STOP)
        time.sleep(0.3)
        c.reads("Stop shows the start", w.read("ss-stopped", SS_EDIT, True), "0")

        # Typed frames: letters are discarded; the preview goes to the frame. A
        # number counts once it is finished (Enter, Tab, or a pause), so "45" typed
        # after a start of 12 stays 45.
        w.type_into(SS_EDIT, "12", finish="Tab")
        c.reads("SS_EDIT after Tab", w.read("ss-tab", SS_EDIT, True), "12")
        w.type_into(ES_EDIT, "4x5", finish=None)
        time.sleep(2.0)  # the pause that ends the typing
        c.reads("ES_EDIT takes digits only", w.read("es-typed", ES_EDIT, True), "45")
        expect_labels({"work_info": "33 Frames.", "total_info": "Total:33 Frames."}, "end typed")
        preview_is(45, "preview shows the typed end frame 45")
        w.type_into(SS_EDIT, "0")
        expect_labels({"work_info": "45 Frames.", "total_info": "Total:45 Frames."}, "start typed again")
        w.type_into(SS_EDIT, "20")
        c.reads("SS_EDIT shows the typed start", w.read("ss-typed", SS_EDIT, True), "20")
        expect_labels({"work_info": "25 Frames.", "total_info": "Total:25 Frames."}, "start typed")
        preview_is(20, "preview shows the typed start frame 20")

        # Drag the start marker 30 pixels to the right and drop it.
        left = 274 + banker_round(20 * STRIP_SCALE_DEMO)
        x0, y0 = w.at((left + 5, START_MARKER_TOP + 9))
        s.drag(x0, y0, x0 + 30, y0)
        frame = banker_round((left + 30 - 274) / STRIP_SCALE_DEMO)
        c.reads("SS_EDIT after the drop", w.read("ss-dropped", SS_EDIT, True), str(frame))
        expect_labels({"work_info": f"{45 - frame} Frames."}, "marker dropped")
        preview_is(frame, f"preview shows the dropped start frame {frame}")

        if a.shots:
            os.makedirs(a.shots, exist_ok=True)
            finish_shot(w.shot("movie-open"), os.path.join(a.shots, "main-window-movie.png"))
            finish_shot(failed, os.path.join(a.shots, "open-failed.png"))
    except Failed as e:
        c.failures.append(str(e))
        print("FAIL", e)
    finally:
        s.close()
        shutil.rmtree(home, ignore_errors=True)
    print(f"{len(c.failures)} failed" if c.failures else "all passed")
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
