#!/usr/bin/env python3
"""Fails when the folders of src/ stop pointing one way.

Layers, lowest first: common (nothing of ours) <- db <- the subsystems <- app <- windows.
A window folder is any */ui folder; core code never includes one, nor a Qt Widgets
header, and a window never includes SQL (it asks the core). Subsystems may use each other as long as no two folders include each other,
directly or through others.
"""
import collections
import os
import re
import sys

SUBSYSTEMS = {"bridge", "sync", "export", "cards", "security", "company", "mail"}
RANK = {"common": 0, "db": 1, "app": 3}
WIDGET_HEADER = re.compile(
    r"#include\s*<(QtWidgets|QWidget|QDialog|QMainWindow|QMessageBox|QApplication|QLabel|QPushButton|"
    r"QLineEdit|QTableView|QTreeView|QListView|QComboBox|QCheckBox|Q[HV]BoxLayout|QGridLayout|QFormLayout|"
    r"QFileDialog|QInputDialog|QProgressDialog|QSplashScreen|QToolBar|QMenu|QAction|QHeaderView|QStyle)\b")
INCLUDE = re.compile(r'#include\s*"([^"]+)"')
# Windows ask the core for their data: no SQL of their own.
SQL_HEADER = re.compile(r'#include\s*(<QSql\w*>|"db/SqlQuery\.h"|"db/DbTransaction\.h")')


def folder_of(relpath):
    parts = relpath.split("/")
    return parts[0] + ("/ui" if "ui" in parts[1:-1] else "")


def rank(folder):
    if folder.endswith("/ui"):
        return 4
    return RANK.get(folder, 2 if folder in SUBSYSTEMS else 2)


def main(src):
    edges = collections.defaultdict(lambda: collections.defaultdict(list))
    faults = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src)
            if rel == "app/main.cpp":  # the executable's entry, above everything
                continue
            here = folder_of(rel)
            with open(path, encoding="utf-8") as text:
                for number, line in enumerate(text, 1):
                    if not here.endswith("/ui") and WIDGET_HEADER.match(line.strip()):
                        faults.append(f"{rel}:{number}: core code includes a Widgets header: {line.strip()}")
                    if here.endswith("/ui") and SQL_HEADER.match(line.strip()):
                        faults.append(f"{rel}:{number}: a window includes SQL: {line.strip()}")
                    m = INCLUDE.match(line.strip())
                    if not m or "/" not in m.group(1):
                        continue
                    target = folder_of(m.group(1))
                    if not os.path.isdir(os.path.join(src, target.split("/")[0])) or target == here:
                        continue
                    edges[here][target].append(f"{rel}:{number}")
                    if rank(target) > rank(here):
                        faults.append(f"{rel}:{number}: {here} includes {m.group(1)} from the higher layer {target}")
    # Cycles between folders (depth-first search, each cycle reported once by its edge back).
    state = {}
    def visit(node, stack):
        state[node] = 1
        stack.append(node)
        for target in sorted(edges[node]):
            if state.get(target) == 1:
                cycle = stack[stack.index(target):] + [target]
                where = edges[node][target][0]
                faults.append("include cycle: " + " -> ".join(cycle) + f" (closed at {where})")
            elif target not in state:
                visit(target, stack)
        stack.pop()
        state[node] = 2
    for node in sorted(list(edges)):
        if node not in state:
            visit(node, [])
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layers: {len(faults)} fault(s)")
        return 1
    print("check-layers: the folders of src/ point one way")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")))
