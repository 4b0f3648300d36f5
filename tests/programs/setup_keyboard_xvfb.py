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

The display is $FW_TEST_DISPLAY when set, else one Xvfb picks. Run as root, the
programs run as "nobody", so they take a user's road and write nothing outside the
throw-away home. Exit status 77 (skipped) without Xvfb, xdotool or setpriv.
"""
import os, shutil, signal, subprocess, sys, tempfile, time

SKIP = 77
build = os.path.abspath(sys.argv[1])
for tool in ("Xvfb", "xdotool", "setpriv"):
    if not shutil.which(tool):
        print(f"skipped: {tool} is not installed")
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
as_user = []
holder = None
if os.geteuid() == 0:
    for dirpath, _, _ in os.walk(home):
        shutil.chown(dirpath, 65534, 65534)
    # A process namespace of their own, so Uninstall's running check sees this
    # Framewell and no other on the machine; its first process collects the ones
    # that end, as an init does.
    reaper = ("import os, time\n"
              "while True:\n"
              "    try: os.wait()\n"
              "    except ChildProcessError: time.sleep(0.2)\n")
    holder = subprocess.Popen(["unshare", "--pid", "--fork", "--mount-proc", "--kill-child",
                               sys.executable, "-c", reaper], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    inner = None
    for _ in range(50):
        r = subprocess.run(["pgrep", "-P", str(holder.pid)], capture_output=True, text=True)
        if r.stdout.strip():
            inner = r.stdout.split()[0]
            break
        time.sleep(0.1)
    if inner is None:
        holder.kill()
        print("skipped: no process namespace")
        sys.exit(SKIP)
    as_user = ["nsenter", "-t", inner, "-p", "-m",
               "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]

# The display.
display = os.environ.get("FW_TEST_DISPLAY")
if display:
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
else:
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    display = ":" + os.read(r, 16).decode().strip()
    os.close(r)
time.sleep(1.0)

env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "WAYLAND", "XDG_"))}
env.update(DISPLAY=display, HOME=home, TMPDIR=os.path.join(home, "tmp"),
           XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
           PATH=bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"), LANG="C.UTF-8")
lsan = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "lsan.supp")
env["LSAN_OPTIONS"] = "suppressions=" + lsan


def xdo(*args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=20).stdout.strip()


def find(name, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        ids = xdo("search", "--onlyvisible", "--name", "^" + name + "$").split()
        if ids:
            return ids[-1]
        time.sleep(0.2)
    return None


def focus(wid):
    xdo("windowfocus", "--sync", wid)
    time.sleep(0.3)


def keys(*names):
    for k in names:
        xdo("key", "--clearmodifiers", k)
        time.sleep(0.35)


def typed(text):
    xdo("type", "--delay", "15", text)
    time.sleep(0.3)


def processes_running(exe):
    found = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                if os.readlink(f"/proc/{pid}/exe") == exe:
                    found.append(int(pid))
            except OSError:
                pass
    return found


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
    xvfb.terminate()
    xvfb.wait()
    if holder:
        # The namespace's first process, and with it everything left in it.
        os.kill(int(inner), signal.SIGKILL)
        holder.kill()
        holder.wait()
    shutil.rmtree(root, ignore_errors=True)

print("FAILED: " + "; ".join(failures) if failures else "all passed")
sys.exit(1 if failures else 0)
