#!/usr/bin/env python3
"""The main window keeps answering while the program works. Under Xvfb, the real program
is pinged the way a window manager pings it (tests/support/window_ping.cpp: a ping every
20 ms, answered from the program's event loop) while a person opens a long corpus movie,
plays it, exports it as a "Best" animated GIF (586 pictures, then the finishing that
turns them into the file), opens a heavy one-frame movie (seconds to draw a picture of),
plays its preview, captures it to a file and makes a timed export of it.
Fails on any answer slower than 0.2 s after the first second; prints the slowest answers
of each phase.

    responsiveness_xvfb.py --framewell BUILD/app/shell/Framewell --ping BUILD/tests/support/fw-window-ping
                           [--corpus ../shared/corpus] [--shots DIR]

This checks the event loop's latency, not the machine's speed: every wait for the
program's work is generous, and only the time the window takes to answer counts. The
0.2 s hold for a release build on a machine with a processor to spare; a sanitizer
build (about 3 times slower at everything) and a machine with more runnable work
than processors (the load average per processor) stretch it in proportion, so a
freeze of the kind this guards against (seconds of work on the window's thread)
still fails while ordinary drawing on a crowded machine does not.
Exit status 77 (skipped, with the reason) when Xvfb, xdotool, ImageMagick or the
reference corpus is missing.
"""
import argparse, os, shutil, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from window_driver import Screen, missing_tools  # noqa: E402

SKIP = 77
LIMIT_MS = 200.0
SANITIZER_SLOWDOWN = 3.0
LONG_MOVIE = "acid-large-timeline"   # 587 frames, 550 x 400
HEAVY_MOVIE = "heavy-tessellation"   # one frame, 871 x 528, slow to draw

OPEN_BUTTON, PLAY, PAUSE, RUN = (413, 64), (43, 434), (83, 434), (695, 496)
CAPTURE = (243, 434)
SPECIAL_RADIO = (520, 364)  # "For Special SWF"
EXPORT_SIZE, MESSAGE_SIZE = (459, 326), (363, 197)


def wait_for(pred, timeout, step=0.2):
    end = time.time() + timeout
    while time.time() < end:
        if pred():
            return True
        time.sleep(step)
    return False


class Run:
    def __init__(self, screen, framewell):
        self.s = screen
        self.s.start(framewell)
        self.wid, g = self.s.find("FRAMEWELL ANIMATION", timeout=90)
        if not self.wid:
            raise RuntimeError("the main window did not appear")
        self.x, self.y = g[0], g[1]
        self.phases = []  # (name, start, end) in seconds since the pinger started

    def click(self, p):
        self.s.click(self.x + p[0], self.y + p[1])

    def window_of_size(self, size, timeout):
        end = time.time() + timeout
        while True:
            for i in self.s.xdo("search", "--onlyvisible", "--name", ".").split():
                try:
                    g = self.s.geometry(i)
                except Exception:
                    continue
                if (g[2], g[3]) == size:
                    return g
            if time.time() >= end:
                return None
            time.sleep(0.3)

    def open(self, path):
        before = self.s.windows()
        self.click(OPEN_BUTTON)
        if not wait_for(lambda: len(self.s.windows() - before) > 0, 30):
            raise RuntimeError("the open dialog did not appear")
        time.sleep(0.8)
        self.s.type(path)
        self.s.key("Return")
        if not wait_for(lambda: self.s.windows() <= before, 60):
            raise RuntimeError("the open dialog did not close")

    def capture(self, path, timeout):
        """Capture, the save dialog answered with `path`; waits for the file."""
        self.click(CAPTURE)
        dialog, _ = self.s.find("^Save Picture$", timeout=120)
        if not dialog:
            raise RuntimeError("the capture's save dialog did not appear")
        time.sleep(0.8)
        self.s.key("ctrl+a")
        self.s.type(path)
        self.s.key("Return")
        if not wait_for(lambda: os.path.exists(path), timeout):
            raise RuntimeError("the capture wrote no file")

    def export(self, folder, timeout, shots=None, name=""):
        """RUN, a chosen folder, start; waits (generously) for the finish question and
        answers Cancel. The dialog keeps the format it comes up with (animated GIF)."""
        d = None
        for _ in range(3):  # a click the busy program took for something else is repeated
            self.click(RUN)
            d = self.window_of_size(EXPORT_SIZE, 20)
            if d is not None:
                break
        if d is None:
            raise RuntimeError("the export dialog did not appear")
        dx, dy = d[0], d[1]
        time.sleep(0.5)
        self.s.click(dx + 40, dy + 98)  # "To Folder "
        self.s.click(dx + 250, dy + 97)  # the folder edit
        self.s.key("ctrl+a")
        self.s.type(folder)
        self.s.click(dx + 397, dy + 270)  # start
        last_shot = None
        end = time.time() + timeout
        while time.time() < end:
            q = self.window_of_size(MESSAGE_SIZE, 0)
            if q is not None:
                time.sleep(0.3)
                self.s.click(q[0] + 192 + 37, q[1] + 148 + 14)  # Cancel: do not open the folder
                break
            if shots:
                # The dialog as it was last seen before the export ended (its finishing
                # phase, when that lasts).
                path = self.s.shot(f"progress-{name}", crop=(dx, dy, 459, 326))
                last_shot = path + ".last.png"
                shutil.copy(path, last_shot)
            time.sleep(1.0)
        else:
            raise RuntimeError("the export did not finish in time")
        if not wait_for(lambda: self.window_of_size(EXPORT_SIZE, 0) is None, 30):
            raise RuntimeError("the export dialog did not close")
        return last_shot


def answer_limit(program):
    """The slowest answer allowed, in ms, and why."""
    with open(program, "rb") as f:
        sanitized = b"__asan_init" in f.read()  # the sanitizer's runtime is linked in
    load = os.getloadavg()[0] / (os.cpu_count() or 1)
    factor = (SANITIZER_SLOWDOWN if sanitized else 1.0) * max(1.0, load)
    why = f"{LIMIT_MS:.0f} ms" + (f" x {SANITIZER_SLOWDOWN:g} (sanitizer build)" if sanitized else "") + \
        (f" x {load:.1f} (load per processor)" if load > 1.0 else "")
    return LIMIT_MS * factor, why


def slow_answers(pings_file, phases, stopped, limit):
    """The failures the pings show: answers over the limit within each phase (the
    first second after start-up is not in any), or no answer at the end."""
    failures = []
    pings = []
    with open(pings_file) as f:
        for line in f:
            t, ms = line.split()
            pings.append((float(t), float(ms)))
    if len(pings) < 100:
        failures.append(f"only {len(pings)} pings were answered")
    for name, start, end in phases:
        inside = [ms for t, ms in pings if start <= t <= end]
        slow = [ms for ms in inside if ms > limit]
        worst = max(inside) if inside else float("nan")
        print(f"  {name}: {len(inside)} pings, slowest {worst:.0f} ms, {len(slow)} over {limit:.0f} ms")
        for t, ms in pings:
            if start <= t <= end and ms > min(limit, LIMIT_MS):
                print(f"    {t - start:7.2f} s into it: {ms:.0f} ms")
        if slow:
            failures.append(f"{name}: {len(slow)} answers over {limit:.0f} ms (slowest {worst:.0f} ms)")
    # A ping still unanswered at the end: the window stopped answering.
    if pings and stopped - (pings[-1][0] + pings[-1][1] / 1000) > 2.0:
        failures.append(f"no answer for the last {stopped - pings[-1][0]:.1f} s")
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--framewell", required=True)
    ap.add_argument("--ping", required=True)
    ap.add_argument("--corpus", default=os.path.join(SOURCE, "..", "shared", "corpus"))
    ap.add_argument("--shots")
    a = ap.parse_args()

    missing = missing_tools()
    if missing:
        print("SKIP: needs", ", ".join(missing), "(scripts/install-deps.sh installs them)")
        return SKIP
    movies = {n: os.path.join(a.corpus, n, "movie.swf") for n in (LONG_MOVIE, HEAVY_MOVIE)}
    if not all(os.path.exists(m) for m in movies.values()):
        print(f"SKIP: the reference corpus is not at {os.path.abspath(a.corpus)} "
              f"(needs {LONG_MOVIE} and {HEAVY_MOVIE}); this check runs on its movies only")
        return SKIP

    work = tempfile.mkdtemp(prefix="fw-responsive-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    # A copy of the program of its own, so its Setup.ini starts empty.
    prog = os.path.join(work, "prog")
    os.makedirs(prog)
    framewell = os.path.join(prog, "Framewell")
    shutil.copy(a.framewell, framewell)
    local = {}
    for n, m in movies.items():
        local[n] = os.path.join(home, n + ".swf")
        shutil.copy(m, local[n])
    limit, why = answer_limit(framewell)
    print(f"slowest answer allowed: {limit:.0f} ms ({why})")
    s = Screen(home=home)
    pinger = None
    failures = []
    r = None
    stopped = None
    try:
        r = Run(s, framewell)
        stop = os.path.join(work, "stop")
        t0 = time.time()
        log = open(os.path.join(work, "pings.txt"), "w")
        pinger = subprocess.Popen([a.ping, r.wid, "--every", "20", "--stop-file", stop], env=s.env, stdout=log)
        time.sleep(1.5)  # the first second after start-up does not count

        def phase(name, action):
            start = time.time() - t0
            try:
                action()
            finally:
                r.phases.append((name, start, time.time() - t0))
                print(f"{name}: {time.time() - t0 - start:.1f} s")

        phase("open the long movie", lambda: r.open(local[LONG_MOVIE]))
        time.sleep(1.0)
        phase("play", lambda: (r.click(PLAY), time.sleep(4.0), r.click(PAUSE)))
        out = os.path.join(work, "out")
        shots = {}
        phase("Best animated export and its finishing",
              lambda: shots.update(best=r.export(out, 1800, a.shots, "best")))
        phase("open the heavy movie", lambda: r.open(local[HEAVY_MOVIE]))
        phase("play the heavy movie's preview", lambda: (r.click(PLAY), time.sleep(4.0), r.click(PAUSE)))
        capture = os.path.join(work, "heavy.png")
        phase("capture the heavy movie", lambda: r.capture(capture, 300))
        time.sleep(1.0)
        phase("timed export", lambda: r.export(os.path.join(work, "out-timed"), 900))
        time.sleep(1.0)
        stopped = time.time() - t0
        open(stop, "w").close()
        pinger.wait(timeout=30)
        log.close()

        if a.shots and shots.get("best"):
            os.makedirs(a.shots, exist_ok=True)
            shutil.copy(shots["best"], os.path.join(a.shots, "export-finishing.png"))
    except RuntimeError as e:
        failures.append(str(e))
    finally:
        if r is not None and os.path.exists(os.path.join(work, "pings.txt")):
            if stopped is None:
                stopped = time.time() - t0
            failures += slow_answers(os.path.join(work, "pings.txt"), r.phases, stopped, limit)
        if pinger and pinger.poll() is None:
            pinger.kill()
        s.close()
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print(f"{len(failures)} failed" if failures else f"all answers within {limit:.0f} ms")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
