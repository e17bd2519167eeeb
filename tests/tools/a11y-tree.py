#!/usr/bin/python3
"""Prints what a screen reader finds in one program's windows over AT-SPI.

Usage: a11y-tree.py PID
One line per accessible object of every window the program shows, tab-separated:
depth, role, name, description, "showing" or "hidden", and the states a screen reader
tells of ("focused", "resizable"), comma-separated. Exits 1 when the program is not on
the accessibility bus.
"""
import sys

import pyatspi

TOLD = (("focused", pyatspi.STATE_FOCUSED), ("resizable", pyatspi.STATE_RESIZABLE))


def walk(node, depth, out):
    try:
        states = node.getState()
        showing = states.contains(pyatspi.STATE_SHOWING)
        fields = [str(depth), node.getRoleName(), node.name or "",
                  node.description or "", "showing" if showing else "hidden",
                  ",".join(name for name, state in TOLD if states.contains(state))]
        out.append("\t".join(f.replace("\t", " ").replace("\n", " ") for f in fields))
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                walk(child, depth + 1, out)
    except Exception as error:  # an object that went away while being read
        out.append("%d\terror\t%s\t\thidden\t" % (depth, error))


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        out = []
        walk(app, 0, out)
        print("\n".join(out))
        return 0
    print("no application with pid %d on the accessibility bus" % pid, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
