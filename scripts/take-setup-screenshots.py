#!/usr/bin/env python3
"""Drives the real FramewellSetup and Uninstall under a private Xvfb as a user does, and
keeps a screenshot of every page in docs/screenshots/setup-*.png and uninstall-*.png:
welcome, licence (accepted), folder browser, folder (changed), tasks (Quick Launch
off), the cancel confirmation, ready, installing, finished; then Finish with
"Launch Framewell", the uninstaller refusing while Framewell runs, and the removal.

    scripts/take-setup-screenshots.py [BUILD_DIR]      (default build/app)

Needs xvfb, xdotool and ImageMagick (scripts/install-deps.sh); drives the windows with the
tests' window driver (tests/support/window_driver.py; FW_XVFB_DISPLAY picks the display).
Run as root it runs the programs as the user "nobody", so the wizard takes the
non-administrator's road (documents folder, menu entries in ~/.local/share) and writes
nothing outside its own temporary home, and inside a process namespace of their own,
so the uninstaller's running check sees this Framewell and no other on the machine. The
Installing page passes too quickly to be photographed; its picture comes from
fw-setup-gallery, which shows the wizard on that page.
"""
import os, shutil, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from window_driver import AsNobody, Screen, processes_running  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "app"))
out = os.path.join(ROOT, "docs", "screenshots")
os.makedirs(out, exist_ok=True)

home = tempfile.mkdtemp(prefix="fw-setup-home-")
os.chmod(home, 0o755)
user = AsNobody()
user.give(home)
as_user = user.prefix


def run_as_user(*cmd):
    subprocess.run(as_user + list(cmd), check=True)


for sub in ("Documents", "Desktop", "Tools/Framewell Apps", ".config", ".local/share"):
    run_as_user("mkdir", "-p", os.path.join(home, sub))
# The programs read their own copies, as a downloaded installer would be read.
work = tempfile.mkdtemp(prefix="fw-setup-bin-")
os.chmod(work, 0o755)
for name in ("setup/FramewellSetup", "setup/fw-setup-gallery"):
    shutil.copy2(os.path.join(build, name), work)

s = Screen(home=home)
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def shot(name, geo):
    path = s.shot("fw-" + name, crop=geo)
    shutil.copy(path, os.path.join(out, name + ".png"))
    print("     " + os.path.join("docs/screenshots", name + ".png"))


def window(name, timeout=15):
    wid, geo = s.find(name, timeout=timeout)
    if wid is None:
        raise SystemExit(f"no window named {name!r}")
    time.sleep(1.0)  # mapped is not yet painted
    return wid, geo


def press(geo, x, y, w=75, h=23):
    s.click(geo[0] + x + w // 2, geo[1] + y + h // 2)
    time.sleep(0.3)


try:
    s.start(*as_user, os.path.join(work, "FramewellSetup"), log="setup.log")
    wid, g = window("Setup-Framewell")
    check(g[2:] == (494, 358), f"wizard client area {g[2]} x {g[3]}")
    shot("setup-welcome", g)
    press(g, 323, 325)                       # Next >
    press(g, 36, 266, 160, 18)               # I accept the agreement
    shot("setup-licence", g)
    press(g, 318, 325)                       # Next >
    shot("setup-folder-documents", g)
    press(g, 378, 134, 80, 24)               # Browse...
    bid, bg = window("Select Destination Location:")
    s.xdo("mousemove", str(bg[0] + bg[2] // 2), str(bg[1] + 40))
    s.key("ctrl+a")
    s.type(os.path.join(home, "Tools/Framewell Apps"))
    shot("setup-browse", bg)
    s.key("Return")
    time.sleep(0.8)
    shot("setup-folder", g)
    press(g, 318, 325)                       # Next >
    # "Create a Quick Launch icon" is off and cannot be ticked: no such bar on Linux.
    shot("setup-tasks", g)
    press(g, 408, 325)                       # Cancel
    mid, mg = window("Tip")
    shot("setup-cancel", mg)
    s.xdo("mousemove", str(mg[0] + mg[2] // 2), str(mg[1] + mg[3] // 2))
    s.key("Escape")                          # No: the wizard stays
    time.sleep(0.5)
    press(g, 318, 325)                       # Next >
    shot("setup-ready", g)
    press(g, 318, 325)                       # Install
    dest = os.path.join(home, "Tools/Framewell Apps")
    # The list is written last; then the Finished page comes (a large build takes a while).
    end = time.time() + 180
    while time.time() < end and not os.path.isfile(os.path.join(dest, "Uninstall.txt")):
        time.sleep(0.3)
    time.sleep(1.5)
    shot("setup-finished", g)
    listed = open(os.path.join(dest, "Uninstall.txt"), "rb").read().decode().split("\r\n")[:-1]
    check(len(listed) == 12, f"Uninstall.txt has {len(listed)} lines")
    for name, built in (("Framewell", "app/shell/Framewell"), ("Uninstall", "uninstall/Uninstall"),
                        ("Framewell HELP.html", "app/shell/Framewell HELP.html")):
        same = open(os.path.join(dest, name), "rb").read() == open(os.path.join(build, built), "rb").read()
        check(same, f"installed {name} equals the build's")
    check(os.access(os.path.join(dest, "Framewell"), os.X_OK), "installed Framewell has its run bits")
    entries = [p for p in listed if p.endswith(".desktop")]
    check(len(entries) == 5 and all(os.path.exists(p) for p in entries), "five desktop entries")
    if shutil.which("desktop-file-validate"):
        r = subprocess.run(["desktop-file-validate", *entries], capture_output=True, text=True)
        check(r.returncode == 0 and not r.stdout.strip(),
              "desktop entries pass desktop-file-validate " + r.stdout.strip())
    press(g, 408, 325)                       # Finish, "Launch Framewell" checked
    fid, fg = window("Framewell")
    check(fid is not None, "Finish started the installed Framewell")
    time.sleep(2)

    # Uninstall while Framewell runs: asked, then refused a second later.
    s.start(*as_user, os.path.join(dest, "Uninstall"), log="uninstall1.log")
    qid, qg = window("Tip")
    shot("uninstall-confirm", qg)
    s.xdo("mousemove", str(qg[0] + qg[2] // 2), str(qg[1] + qg[3] // 2))
    s.key("Return")                          # Yes
    time.sleep(1.6)
    rid, rg = window("Tip")
    shot("uninstall-running", rg)
    s.xdo("mousemove", str(rg[0] + rg[2] // 2), str(rg[1] + rg[3] // 2))
    s.key("Return")
    time.sleep(0.5)
    check(os.path.exists(os.path.join(dest, "Framewell")), "nothing removed while Framewell runs")

    for pid in processes_running(os.path.join(dest, "Framewell")):
        os.kill(pid, 15)
    time.sleep(1)
    s.start(*as_user, os.path.join(dest, "Uninstall"), log="uninstall2.log")
    qid, qg = window("Tip")
    s.xdo("mousemove", str(qg[0] + qg[2] // 2), str(qg[1] + qg[3] // 2))
    s.key("Return")                          # Yes: the copy takes over
    uid, ug = window("Framewell Uninstall")
    shot("uninstall-status", ug)
    time.sleep(2.0)
    did, dg = window("Tip")
    shot("uninstall-status-done", ug)
    s.xdo("mousemove", str(dg[0] + dg[2] // 2), str(dg[1] + dg[3] // 2))
    s.key("Return")
    time.sleep(1.0)
    left = [p for p in listed[1:] if os.path.lexists(p)]
    check(not left, "every listed path removed" + (f" (left: {left})" if left else ""))
    check(not os.path.exists(os.path.join(home, ".local/share/applications/Framewell")),
          "menu folder removed")

    # The Installing page, from the gallery.
    s.start(*as_user, os.path.join(work, "fw-setup-gallery"), dest, log="gallery.log")
    time.sleep(1)
    wid, g = window("Setup-Framewell")
    shot("setup-installing", g)
finally:
    s.close()
    user.close()  # and with it, the namespace's processes
    subprocess.run(["rm", "-rf", home, work])
sys.exit(1 if failures else 0)
