#!/usr/bin/env python3
"""The export dialog driven as a user drives it, in the real program on a virtual X display.

    tests/shell/export_dialog_screen.py BUILD_DIR [SHOTS_DIR]

Copies Framewell into a fresh folder (Setup.ini is written beside the program), opens
samples/demo.swf, presses RUN, and in the export dialog chooses "To Folder " with a folder
picked in the folder browser, then exports:
  1. "Animation GIF" with "General" and the "0.05 Sec." preset,
  2. "JPEG" at quality 60,
  3. "Windows Icon" 64*64 with a transparent colour chosen in the colour chooser,
  4. JPEG again over the files of run 2: "No" to the first question, "Yes to all" to the next.
After each run the files must exist, decode (ImageMagick's identify) and, for runs 1 to 3, equal
framewell-cli convert's files for the same options byte for byte; Setup.ini must hold the three
keys, and the next showing must restore them (checked by exporting without choosing the folder or
the format again). Needs Xvfb, xdotool and ImageMagick (tests/support/window_driver.py drives them). Exit 0 on
success, 77 when a tool is missing, 1 on a failure.
"""
import filecmp, glob, os, shutil, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from window_driver import Screen, missing_tools  # noqa: E402
if missing_tools():
    print("SKIP: needs", ", ".join(missing_tools()), "(scripts/install-deps.sh installs them)")
    sys.exit(77)

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release"))
shots_dir = sys.argv[2] if len(sys.argv) > 2 else None
cli = os.path.join(build, "cli", "framewell-cli")
work = tempfile.mkdtemp(prefix="fw-export-dialog-")
prog = os.path.join(work, "prog")
os.makedirs(prog)
shutil.copy(os.path.join(build, "app", "shell", "Framewell"), prog)
movie = os.path.join(work, "demo.swf")
shutil.copy(os.path.join(ROOT, "samples", "demo.swf"), movie)
out = os.path.join(work, "out")  # made by the export itself (one level)
setup_ini = os.path.join(prog, "Setup.ini")
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def wait_for(pred, timeout=30.0, step=0.2):
    end = time.time() + timeout
    while time.time() < end:
        if pred():
            return True
        time.sleep(step)
    return False


s = Screen(home=os.path.join(work, "home"))
try:
    s.start(os.path.join(prog, "Framewell"))
    wid, g = s.find("FRAMEWELL ANIMATION", timeout=40)
    check(wid is not None, "main window up")
    mx, my = g[0], g[1]

    def shot(name, crop=None):
        path = s.shot(name, crop)
        if shots_dir:
            shutil.copy(path, os.path.join(shots_dir, name + ".png"))
        return path

    def window_of_size(w, h, timeout=15):
        end = time.time() + timeout
        while time.time() < end:
            for i in s.xdo("search", "--onlyvisible", "--name", ".").split():
                try:
                    gx = s.geometry(i)
                except Exception:
                    continue
                if gx[2] == w and gx[3] == h:
                    return gx
            time.sleep(0.2)
        return None

    def click_for_window(x, y, what):
        """Clicks and waits until a new window is up (a dialog the click opens)."""
        before = s.windows()
        s.click(x, y)
        ok = wait_for(lambda: len(s.windows() - before) > 0, 20)
        check(ok, what + " came")
        time.sleep(0.8)  # its controls take the keyboard once it is drawn
        return before

    # Open the movie through the open dialog.
    before_open = click_for_window(mx + 413, my + 64, "the open dialog")
    s.type(movie)
    s.key("Return")
    check(wait_for(lambda: s.windows() <= before_open, 20), "the open dialog closed")
    time.sleep(2.0)

    def open_export():
        s.click(mx + 695, my + 496)  # RUN
        d = window_of_size(459, 326)
        check(d is not None, "export dialog up")
        return d[0], d[1]

    def pick_format(dx, dy, index):
        s.click(dx + 250, dy + 144)  # the format list opens
        time.sleep(0.4)
        s.key("Home")
        for _ in range(index):
            s.key("Down")
        s.key("Return")
        time.sleep(0.3)

    def start_and_finish(dx, dy, answers=()):
        """Start; answer overwrite questions in turn ("ok", "all", "no", "cancel"), then close
        the finish question with Cancel. Returns when the dialog has closed."""
        s.click(dx + 397, dy + 270)  # start
        pending = list(answers)
        cells = {"ok": 32, "all": 107, "no": 182, "cancel": 257}
        while True:
            q = window_of_size(363, 197, timeout=60)
            if q is None:
                check(False, "message dialog came")
                return
            qx, qy = q[0], q[1]
            time.sleep(0.3)
            if pending:
                s.click(qx + cells[pending.pop(0)] + 37, qy + 148 + 14)
                continue
            shot("finish-question")
            s.click(qx + 192 + 37, qy + 148 + 14)  # Cancel: do not open the folder
            break
        check(wait_for(lambda: window_of_size(459, 326, timeout=0.5) is None, 20), "dialog closed after the export")

    def cli_convert(dest, *opts):
        os.makedirs(dest, exist_ok=True)
        r = subprocess.run([cli, "convert", movie, "--dest", dest, "--yes", *opts], capture_output=True, text=True)
        check(r.returncode == 0, "framewell-cli convert " + " ".join(opts) + (r.stderr[-200:] if r.returncode else ""))

    def same_files(pattern, ref_dir, what):
        mine = sorted(glob.glob(os.path.join(out, pattern)))
        ref = sorted(glob.glob(os.path.join(ref_dir, pattern)))
        check(len(mine) > 0 and [os.path.basename(p) for p in mine] == [os.path.basename(p) for p in ref],
              f"{what}: {len(mine)} files named as the CLI's {len(ref)}")
        check(all(filecmp.cmp(a, b, shallow=False) for a, b in zip(mine, ref)), f"{what}: byte for byte as the CLI")
        r = subprocess.run(["identify", *mine[:5]], capture_output=True, text=True)
        check(r.returncode == 0, f"{what}: the files decode")

    def setup_keys():
        try:
            text = open(setup_ini, "rb").read().decode("utf-8")
        except OSError:
            return {}
        keys = {}
        for line in text.split("\r\n"):
            if "=" in line:
                k, v = line.split("=", 1)
                keys[k] = v
        return keys

    # --- 1. Animated GIF, "General", 0.05 s, into a chosen folder ---
    dx, dy = open_export()
    shot("export-first-showing", (dx, dy, 459, 326))
    s.click(dx + 32 + 8, dy + 90 + 8)          # "To Folder "
    click_for_window(dx + 410, dy + 98, "the folder browser")
    shot("folder-browser")
    s.type(out if os.path.isdir(out) else work)  # a folder that exists: the work folder
    s.key("Return")
    time.sleep(0.8)
    # The chosen folder is in the edit; add the new sub-folder by typing, as a user may.
    s.click(dx + 380, dy + 97)
    s.key("End")
    s.type("/out")
    pick_format(dx, dy, 0)
    s.click(dx + 112 + 76 + 7, dy + 158 + 35 + 7)      # "General"
    s.click(dx + 112 + 137 + 72, dy + 158 + 10 + 10)   # the delay presets' arrow
    time.sleep(0.4)
    s.key("Home")
    s.key("Down")
    s.key("Return")                                     # "0.05 Sec."
    shot("export-gif-chosen", (dx, dy, 459, 326))
    start_and_finish(dx, dy)
    check(os.path.isfile(os.path.join(out, "demo.gif")), "demo.gif written into the chosen folder")
    cli_convert(os.path.join(work, "cli-gif"), "--format", "gif", "--quality", "general", "--delay", "0.05")
    same_files("*.gif", os.path.join(work, "cli-gif"), "animated GIF")
    keys = setup_keys()
    check(keys == {"OutputDir": out, "OutputOption": "1", "OutputFormat": "0"},
          f"Setup.ini holds the three keys after run 1: {keys}")

    # --- 2. JPEG at quality 60; the folder comes back from Setup.ini ---
    dx, dy = open_export()
    shot("export-restored", (dx, dy, 459, 326))
    pick_format(dx, dy, 2)
    s.click(dx + 112 + 32 + 100, dy + 158 + 43)  # the track bar takes the focus
    s.key("End")
    for _ in range(40):
        s.xdo("key", "Left")
    time.sleep(0.3)
    shot("export-jpeg-60", (dx, dy, 459, 326))
    start_and_finish(dx, dy)
    cli_convert(os.path.join(work, "cli-jpg"), "--format", "jpg", "--jpeg-quality", "60")
    same_files("*.jpg", os.path.join(work, "cli-jpg"), "JPEG quality 60")
    check(setup_keys().get("OutputFormat") == "2", "Setup.ini keeps the JPEG format")

    # --- 3. Windows Icon 64*64 with a transparent colour ---
    dx, dy = open_export()
    pick_format(dx, dy, 8)
    gx, gy = dx + 112, dy + 158
    s.click(gx + 190 + 7, gy + 29 + 7)   # "64*64"
    s.click(gx + 120, gy + 17)           # "TranspColor " (its caption ends before the swatch)
    click_for_window(gx + 158 + 28, gy + 9 + 8, "the colour chooser")  # the swatch opens it
    # Qt's colour chooser: its "HTML:" field takes the colour as text. The movie's
    # background colour, so the icons really get transparent pixels.
    s.key("alt+h")
    s.key("ctrl+a")
    s.type("#1b223a")
    shot("colour-chooser")
    s.key("Return")
    time.sleep(0.5)
    shot("export-ico", (dx, dy, 459, 326))
    start_and_finish(dx, dy)
    cli_convert(os.path.join(work, "cli-ico"), "--format", "ico", "--ico-size", "64", "--ico-transparent", "1b223a")
    same_files("*.ico", os.path.join(work, "cli-ico"), "ICO 64*64 transparent")
    cli_convert(os.path.join(work, "cli-ico-opaque"), "--format", "ico", "--ico-size", "64")
    check(not filecmp.cmp(os.path.join(out, "demo00.ico"), os.path.join(work, "cli-ico-opaque", "demo00.ico"),
                          shallow=False), "the transparent colour changed the icons")

    # --- 4. Overwrite: "No" once, then "Yes to all" ---
    first = os.path.join(out, "demo00.jpg")
    with open(first, "wb") as f:
        f.write(b"kept")
    second_before = open(os.path.join(out, "demo01.jpg"), "rb").read()
    dx, dy = open_export()
    pick_format(dx, dy, 2)
    start_and_finish(dx, dy, answers=("no", "all"))
    check(open(first, "rb").read() == b"kept", "No kept the first file")
    # The declined frame is offered again under the next number.
    check(open(os.path.join(out, "demo01.jpg"), "rb").read() == open(os.path.join(work, "cli-jpg", "demo00.jpg"), "rb").read(),
          "Yes to all wrote frame 0 as demo01.jpg")
    check(second_before != open(os.path.join(out, "demo01.jpg"), "rb").read(), "demo01.jpg was overwritten")

    # --- 5. "For Special SWF": 300 pictures on the real clock; the close button stops it ---
    s.click(mx + 513 + 8, my + 356 + 9)            # "For Special SWF"
    s.click(mx + 532 + 25, my + 378 + 10)          # IPS1
    s.key("ctrl+a")
    s.type("300")
    s.key("Tab")
    dx, dy = open_export()
    pick_format(dx, dy, 7)                          # PNG
    timed = os.path.join(work, "timed")
    s.click(dx + 380, dy + 97)
    s.key("ctrl+a")
    s.type(timed)
    s.click(dx + 397, dy + 270)                     # start
    time.sleep(3.0)
    shot("export-progress", (dx, dy, 459, 326))
    busy = len(glob.glob(os.path.join(timed, "*.png")))
    check(0 < busy < 300, f"pictures come while the export runs ({busy} after 3 s)")
    s.click(dx + 399 + 22, dy + 1 + 9)              # the close button asks the export to stop
    q = window_of_size(363, 197, timeout=20)
    check(q is not None, "the finish question after the close button")
    if q:
        s.click(q[0] + 192 + 37, q[1] + 148 + 14)
    check(wait_for(lambda: window_of_size(459, 326, timeout=0.5) is None, 20), "dialog closed after the stop")
    stopped = len(glob.glob(os.path.join(timed, "*.png")))
    check(busy <= stopped < 300, f"the export stopped early ({stopped} of 300 pictures)")
    pics = sorted(glob.glob(os.path.join(timed, "*.png")))
    check(len(pics) >= 2 and not filecmp.cmp(pics[0], pics[-1], shallow=False),
          "the timed pictures show the movie moving on")
finally:
    s.close()

print(f"{len(failures)} failure(s); work folder {work}")
sys.exit(1 if failures else 0)
