#!/usr/bin/python3
"""What a screen reader sees of the main window.

Starts the program in a sandbox (its own settings and runtime folders, drive C on a small
temporary tree), lists the application's accessible tree and checks that every tree item is
named by its label and every button by its text.

    dbus-run-session -- xvfb-run -a /usr/bin/python3 tools/a11y_check.py build/bin/tarnwell

Needs at-spi2-core and python3-pyatspi. Exit status 0 when every name is right.
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

BUTTON_TEXTS = ["終了", "削除", "表示 ＞", "ｿｰﾄ ＞", "ｵﾌﾟｼｮﾝ ＞", "圧縮 ＞", "ﾍﾙﾌﾟ"]
TREE_ITEM_ROLES = {"tree item", "table cell", "list item"}


def find_app(pid, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:
                pass
        time.sleep(0.3)
    return None


def text_of(acc):
    """The text an object shows, from its text interface where it has one."""
    try:
        t = acc.queryText()
        return t.getText(0, t.characterCount)
    except Exception:
        return None


def walk(acc, depth, rows):
    try:
        role = acc.getRoleName()
        name = acc.name or ""
    except Exception:
        return
    rows.append((depth, role, name, text_of(acc), acc))
    try:
        n = acc.childCount
    except Exception:
        n = 0
    for i in range(min(n, 2000)):
        child = acc.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, rows)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    sandbox = tempfile.mkdtemp(prefix="tarnwell-a11y-")
    config = os.path.join(sandbox, "config")
    run = os.path.join(sandbox, "run")
    drive = os.path.join(sandbox, "driveC")
    for d in (config, run, os.path.join(drive, "WORK", "PROJ"), os.path.join(drive, "DATA")):
        os.makedirs(d, exist_ok=True)
    os.chmod(run, 0o700)
    with open(os.path.join(drive, "WORK", "a.bin"), "wb") as f:
        f.write(b"\0" * 50000)
    env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=run,
               TARNWELL_DRIVES="C=" + drive, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_ACCESSIBILITY="1")
    env.pop("QT_QPA_PLATFORM", None)
    proc = subprocess.Popen([program], cwd=sandbox, env=env)
    try:
        app = find_app(proc.pid)
        if app is None:
            print("the program never appeared on the accessibility bus")
            return 1
        time.sleep(2.0)  # the initialisation thread adds the drive items
        rows = []
        walk(app, 0, rows)
        # Try to scan drive C as the user does, by a double-click on its item, to see directory
        # items. Under a bare Xvfb without a window manager the synthesised click misses, and
        # only the drive items are listed.
        for _, role, name, _, acc in rows:
            if role in TREE_ITEM_ROLES and name.startswith("C:"):
                box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                x, y = box.x + min(box.width // 2, 40), box.y + box.height // 2
                pyatspi.Registry.generateMouseEvent(x, y, "b1c")
                time.sleep(0.3)
                pyatspi.Registry.generateMouseEvent(x, y, "b1d")
                time.sleep(3.0)
                rows = []
                walk(app, 0, rows)
                break
        failures = []
        buttons = []
        items = []
        for depth, role, name, text, _ in rows:
            shown = "" if text is None or text == name else f"  text={text!r}"
            print(f"{'  ' * depth}[{role}] {name!r}{shown}")
            if role == "push button":
                buttons.append(name)
            elif role in TREE_ITEM_ROLES:
                items.append(name)
                if not name:
                    failures.append(f"{role} without a name")
                elif text is not None and text and text != name:
                    failures.append(f"{role} named {name!r} shows {text!r}")
        for expected in BUTTON_TEXTS:
            if expected not in buttons:
                failures.append(f"no button named {expected!r} (buttons: {buttons})")
        if not any(n.startswith("C:") or "C:" in n for n in items):
            failures.append(f"no tree item for drive C (items: {items})")
        print()
        print(f"{len(buttons)} buttons, {len(items)} tree items")
        for f in failures:
            print("FAIL:", f)
        if not failures:
            print("OK: every tree item is named by its label, every button by its text")
        return 1 if failures else 0
    finally:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
        subprocess.run(["rm", "-rf", sandbox])


if __name__ == "__main__":
    sys.exit(main())
