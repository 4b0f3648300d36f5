#!/usr/bin/env python3
"""FramewellSetup and Uninstall as a person uses them with the keyboard alone, in the
real programs under a private Xvfb, started from a shell:

  1. Escape on the wizard asks the cancel question; Escape answers it "No".
  2. Enter, the arrow keys, Tab and typing install into a throw-away home; Enter on
     Finish with "Launch Framewell" ticked: the shell gets its prompt back (status 0)
     while the started Framewell runs on, holding none of the shell's streams.
  3. The same without "Launch Framewell" (Space takes the tick off): status 0, nothing
     started.
  4. Uninstall of the first: Enter answers its question and its closing message;
     everything it listed is gone but the entries the second installation took over.

    setup_keyboard_xvfb.py BUILD_DIR

The display is $FW_XVFB_DISPLAY when set, else one Xvfb picks (tests/support/window_driver.py).
Run as root, the programs run as "nobody", so they take a user's road and write nothing
outside the throw-away home. Exit status 77 (skipped) without Xvfb, xdotool or setpriv.
"""
import os, shutil, signal, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from window_driver import AsNobody, Screen, missing_tools, processes_running  # noqa: E402

SKIP = 77
build = os.path.abspath(sys.argv[1])
missing = missing_tools(("setpriv",))
if missing:
    print(f"skipped: {', '.join(missing)} not installed")
    sys.exit(SKIP)

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


root = tempfile.mkdtemp(prefix="fw-setup-keys-")
os.chmod(root, 0o755)
home = os.path.join(root, "home")
for sub in ("Documents", "Desktop", ".config", ".local/share", "tmp"):
    os.makedirs(os.path.join(home, sub))
bin_dir = os.path.join(root, "bin")
os.makedirs(bin_dir)
setup = shutil.copy2(os.path.join(build, "setup", "FramewellSetup"), bin_dir)
# The desktop's opener, standing in for a browser: it notes what it was given.
opened = os.path.join(root, "opened.txt")
with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
    f.write(f'#!/bin/sh\necho "$1" >> "{opened}"\n')
os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
open(opened, "w").close()
os.chmod(opened, 0o666)
try:
    user = AsNobody()
except RuntimeError as e:
    print(f"skipped: {e}")
    sys.exit(SKIP)
user.give(home)
as_user = user.prefix

lsan = os.path.join(os.path.dirname(HERE), "lsan.supp")
screen = Screen(home, size="1024x768x24",
                env=dict(TMPDIR=os.path.join(home, "tmp"), LANG="C.UTF-8", LSAN_OPTIONS="suppressions=" + lsan,
                         PATH=bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")))
env = screen.env
xdo = screen.xdo
focus = screen.focus


def find(name, timeout=30):
    wid, _ = screen.find("^" + name + "$", timeout)
    return wid


def keys(*names):
    for k in names:
        xdo("key", "--clearmodifiers", k)
        time.sleep(0.35)


def typed(text):
    xdo("type", "--delay", "15", text)
    time.sleep(0.3)


def start_from_shell(program):
    """The program started by a shell that then prints its status; the shell's
    output is a pipe, so a started program that kept it open would keep it waiting."""
    cmd = as_user + ["sh", "-c", '"$0"; echo "status $?"', program]
    return subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                            start_new_session=True)


def shell_result(shell, timeout=60):
    try:
        out, _ = shell.communicate(timeout=timeout)
        return out.strip()
    except subprocess.TimeoutExpired:
        os.killpg(shell.pid, signal.SIGKILL)
        shell.communicate()
        return "the shell never got its prompt back"


def install(dest, launch):
    shell = start_from_shell(setup)
    wid = find("Setup-Framewell")
    check(wid is not None, "the wizard appears")
    if not wid:
        return shell_result(shell, 5)
    focus(wid)
    if launch:
        keys("Escape")
        box = find("Tip", 10)
        check(box is not None, "Escape on Welcome asks the cancel question")
        if box:
            focus(box)
            keys("Escape")
            time.sleep(0.5)
            check(find("Tip", 1) is None and find("Setup-Framewell", 1) is not None,
                  "Escape answers it No and the wizard stays")
            focus(wid)
    keys("Return")          # Welcome: Next >
    keys("Up")              # Licence: "I accept the agreement"
    keys("Return")          # Next >
    keys("Tab", "Tab")      # Folder: Next > -> Cancel -> the folder box
    keys("ctrl+a")
    typed(dest)
    keys("Return")          # Next >
    keys("Return")          # Tasks: Next >
    keys("Return")          # Ready: Install
    # The list is written last; then the Finished page comes.
    end = time.time() + 60
    while time.time() < end and not os.path.isfile(os.path.join(dest, "Uninstall.txt")):
        time.sleep(0.3)
    time.sleep(1.5)
    if not launch:
        keys("Tab", "space")  # Finished: "Launch Framewell" off
    keys("Return")          # Finish
    return shell_result(shell)


try:
    # Install with "Launch Framewell".
    dest = os.path.join(home, "Apps", "Framewell")
    status = install(dest, launch=True)
    check(status == "status 0", f"after Finish with Launch the shell gets its prompt back: {status!r}")
    listed = []
    list_path = os.path.join(dest, "Uninstall.txt")
    check(os.path.isfile(list_path), "the installation is in the folder typed")
    if os.path.isfile(list_path):
        listed = open(list_path, encoding="utf-8", newline="").read().split("\r\n")[1:-1]
    program = os.path.join(dest, "Framewell")
    end = time.time() + 20
    while time.time() < end and not processes_running(program):
        time.sleep(0.3)
    launched = processes_running(program)
    check(bool(launched), "the installed Framewell was started and runs on")
    for pid in launched:
        os.kill(pid, signal.SIGTERM)
    end = time.time() + 10
    while time.time() < end and processes_running(program):
        time.sleep(0.2)

    # Install without it.
    dest2 = os.path.join(home, "Apps", "Second")
    status = install(dest2, launch=False)
    check(status == "status 0", f"after Finish without Launch the shell gets its prompt back: {status!r}")
    time.sleep(2.0)
    check(not processes_running(os.path.join(dest2, "Framewell")), "nothing was started")

    # Uninstall the first with the keyboard.
    shell = start_from_shell(os.path.join(dest, "Uninstall"))
    box = find("Tip")
    check(box is not None, "Uninstall asks its question")
    if box:
        focus(box)
        keys("Return")      # Yes
        end = time.time() + 10
        while time.time() < end and box in xdo("search", "--onlyvisible", "--name", "^Tip$").split():
            time.sleep(0.2)
        done = find("Tip", 40)
        check(done is not None, "the removal ends with its message")
        if done:
            focus(done)
            keys("Return")  # OK
    status = shell_result(shell)
    check(status == "status 0", f"Uninstall returns to the shell: {status!r}")
    end = time.time() + 20
    while time.time() < end and any(os.path.lexists(p) for p in listed):
        time.sleep(0.3)
    # The second installation took the entries over (they now start its program):
    # those stay for it; everything else the first listed is gone.
    left = [p for p in listed if os.path.lexists(p)]
    taken = [p for p in left if p.endswith(".desktop") and dest2 in open(p, encoding="utf-8").read()]
    check(bool(listed) and left == taken, f"everything the first installation still owned is gone (left: {left})")
    check(len(taken) == 4, f"the second installation's entries stay ({len(taken)})")
    check(open(opened).read().startswith("http"), "the home page was opened at the end")
finally:
    for exe in (os.path.join(home, "Apps", "Framewell", "Framewell"),
                os.path.join(home, "Apps", "Second", "Framewell")):
        for pid in processes_running(exe):
            os.kill(pid, signal.SIGKILL)
    screen.close()
    # The namespace's first process, and with it everything left in it.
    user.close()
    shutil.rmtree(root, ignore_errors=True)

print("FAILED: " + "; ".join(failures) if failures else "all passed")
sys.exit(1 if failures else 0)
