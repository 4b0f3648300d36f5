"""Drives the project's real windows as a person does: a private Xvfb display, the program
started with a private HOME, clicks, drags and keys through xdotool, screenshots through
ImageMagick's import, and pictures compared with ImageMagick's compare. Needs the test
packages of scripts/install-deps.sh (xvfb, xdotool, imagemagick).

    sys.path.insert(0, "tests/support")
    from window_driver import Screen, same_picture, missing_tools
    s = Screen(home=tempfile.mkdtemp())
    s.start("build/asan/app/shell/Framewell")
    wid, (x, y, w, h) = s.find("FRAMEWELL")
    s.click(x + 40, y + 60); s.type("12"); s.key("Return")
    print(s.shot("after-open"))      # look at it
    s.close()

The display is FW_XVFB_DISPLAY when set (a number, so runs side by side keep apart);
otherwise Xvfb picks a free one itself. Screenshots go to $TMPDIR/framewell-shots.
"""
import os, shutil, subprocess, tempfile, time

SHOTS = os.path.join(os.environ.get("TMPDIR", "/tmp"), "framewell-shots")
TOOLS = ("Xvfb", "xdotool", "import", "compare", "convert")


def missing_tools(extra=()):
    """The programs a window test needs that are not installed."""
    return [t for t in (*TOOLS, *extra) if not shutil.which(t)]


def _start_xvfb(size):
    wanted = os.environ.get("FW_XVFB_DISPLAY", "").lstrip(":")
    if wanted:
        x = subprocess.Popen(["Xvfb", f":{wanted}", "-screen", "0", size, "-nolisten", "tcp"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return x, f":{wanted}"
    # -displayfd: Xvfb takes the first free display and writes its number to the pipe.
    r, w = os.pipe()
    x = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", size, "-nolisten", "tcp"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(w,))
    os.close(w)
    number = b""
    with os.fdopen(r, "rb") as f:
        while not number.endswith(b"\n"):
            c = f.read(1)
            if not c:
                break
            number += c
    if not number.strip():
        x.kill()
        raise RuntimeError("Xvfb did not start")
    return x, ":" + number.decode().strip()


class Screen:
    def __init__(self, home, size="1280x900x24"):
        os.makedirs(SHOTS, exist_ok=True)
        self.x, self.display = _start_xvfb(size)
        self.env = dict(os.environ, DISPLAY=self.display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"))
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            self.env.pop(name, None)
        self.apps = []
        end = time.time() + 15
        while time.time() < end:  # the display answers
            if subprocess.run(["xdotool", "getmouselocation"], env=self.env, capture_output=True).returncode == 0:
                break
            time.sleep(0.1)

    def start(self, exe, *args, log="app.log"):
        p = subprocess.Popen([exe, *args], env=self.env, stdout=open(os.path.join(SHOTS, log), "w"),
                             stderr=subprocess.STDOUT)
        self.apps.append(p)
        return p

    def xdo(self, *args):
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=20)
        return r.stdout.strip()

    def find(self, name, timeout=15):
        """Window id and (x, y, w, h) of the newest visible window whose name matches, or (None, None)."""
        end = time.time() + timeout
        while time.time() < end:
            ids = self.xdo("search", "--onlyvisible", "--name", name).split()
            if ids:
                return ids[-1], self.geometry(ids[-1])
            time.sleep(0.25)
        return None, None

    def windows(self):
        return set(self.xdo("search", "--onlyvisible", "--name", ".").split())

    def geometry(self, wid):
        out = self.xdo("getwindowgeometry", "--shell", wid)
        g = dict(l.split("=") for l in out.splitlines() if "=" in l)
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def click(self, x, y, button=1):
        self.xdo("mousemove", str(x), str(y))
        time.sleep(0.15)
        self.xdo("click", str(button))
        time.sleep(0.3)

    def drag(self, x0, y0, x1, y1):
        self.xdo("mousemove", str(x0), str(y0)); time.sleep(0.15)
        self.xdo("mousedown", "1"); time.sleep(0.15)
        steps = 8
        for i in range(1, steps + 1):
            self.xdo("mousemove", str(x0 + (x1 - x0) * i // steps), str(y0 + (y1 - y0) * i // steps))
            time.sleep(0.05)
        self.xdo("mouseup", "1"); time.sleep(0.4)

    def type(self, text):
        self.xdo("type", "--delay", "20", text)
        time.sleep(0.2)

    def key(self, *keys):
        self.xdo("key", *keys)
        time.sleep(0.3)

    def shot(self, name, crop=None):
        """Screenshot of the whole screen, or of crop=(x, y, w, h); returns the PNG's path."""
        path = os.path.join(SHOTS, name + ".png")
        args = ["import", "-window", "root"]
        if crop:
            x, y, w, h = crop
            args += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
        subprocess.run(args + [path], env=self.env, capture_output=True, timeout=30)
        return path

    def close(self):
        for p in self.apps:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.x.kill()
        self.x.wait()


def same_picture(a, b, pct=95.0):
    """(ok, detail): at least pct % of b's pixels are within 32 of a's in every channel."""
    if not (os.path.exists(a) and os.path.exists(b)):
        return False, "missing picture"
    # compare prints the number of pixels further apart than the fuzz on stderr.
    r = subprocess.run(["compare", "-metric", "AE", "-fuzz", "12.5%", a, b, "null:"],
                       capture_output=True, text=True, timeout=120)
    size = subprocess.run(["identify", "-format", "%w %h", a], capture_output=True, text=True, timeout=60)
    try:
        differing = float(r.stderr.split()[0])
        w, h = (int(v) for v in size.stdout.split())
    except (IndexError, ValueError):
        return False, (r.stdout + r.stderr).strip()[-120:]
    share = 100.0 * (1.0 - differing / (w * h))
    return share >= pct, f"{share:.1f}% within 32"
