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

Run as root, AsNobody runs the programs as the user "nobody" inside a process namespace
of their own: they take a user's road (documents folder, entries in ~/.local/share),
write nothing outside their throw-away home, and a check for running programs sees
only theirs.
"""
import os, shutil, subprocess, sys, tempfile, time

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


def processes_running(exe):
    """The ids of the processes running the program file `exe`."""
    found = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                if os.readlink(f"/proc/{pid}/exe") == exe:
                    found.append(int(pid))
            except OSError:
                pass
    return found


class AsNobody:
    """The command prefix that runs a program as "nobody" in a process namespace of its
    own when run as root (empty otherwise); close() ends the namespace and everything
    left in it."""

    def __init__(self):
        self.prefix = []
        self.holder = None
        self.inner = None
        if os.geteuid() != 0:
            return
        # The namespace's first process collects the ones that end, as an init does.
        reaper = ("import os, time\n"
                  "while True:\n"
                  "    try: os.wait()\n"
                  "    except ChildProcessError: time.sleep(0.2)\n")
        self.holder = subprocess.Popen(["unshare", "--pid", "--fork", "--mount-proc", "--kill-child",
                                        sys.executable, "-c", reaper], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        for _ in range(50):
            r = subprocess.run(["pgrep", "-P", str(self.holder.pid)], capture_output=True, text=True)
            if r.stdout.strip():
                self.inner = r.stdout.split()[0]
                break
            time.sleep(0.1)
        if self.inner is None:
            self.close()
            raise RuntimeError("no process namespace")
        self.prefix = ["nsenter", "-t", self.inner, "-p", "-m",
                       "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]

    def give(self, *paths):
        """Hands the folders (with everything below them) to the programs' user."""
        if not self.prefix:
            return
        for top in paths:
            for dirpath, _, files in os.walk(top):
                shutil.chown(dirpath, 65534, 65534)
                for f in files:
                    shutil.chown(os.path.join(dirpath, f), 65534, 65534)

    def close(self):
        if self.holder is None:
            return
        if self.inner:
            try:
                os.kill(int(self.inner), 9)
            except ProcessLookupError:
                pass
        self.holder.kill()
        self.holder.wait()
        self.holder = None


class Screen:
    """A private display and the environment the programs get on it: a throw-away
    HOME with its own configuration and data folders, none of the caller's Qt,
    Wayland or desktop settings, plus `env` (PATH, TMPDIR, LSAN_OPTIONS...)."""

    def __init__(self, home, size="1280x900x24", env=None):
        os.makedirs(SHOTS, exist_ok=True)
        self.x, self.display = _start_xvfb(size)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "WAYLAND", "XDG_"))}
        self.env.update(DISPLAY=self.display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"))
        self.env.update(env or {})
        self.apps = []
        end = time.time() + 15
        while time.time() < end:  # the display answers
            if subprocess.run(["xdotool", "getmouselocation"], env=self.env, capture_output=True).returncode == 0:
                break
            time.sleep(0.1)

    def start(self, exe, *args, log="app.log", prefix=()):
        """Starts the program (after `prefix`, an AsNobody's) with its output in SHOTS/log."""
        p = subprocess.Popen([*prefix, exe, *args], env=self.env, stdout=open(os.path.join(SHOTS, log), "w"),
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

    def focus(self, wid):
        self.xdo("windowfocus", "--sync", wid)
        time.sleep(0.3)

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
