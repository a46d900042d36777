#!/usr/bin/env python3
"""Keeps the layering of src/ from regressing.

Each layer (a folder under src/) may include only its own headers and those
of the layers below it; the platform layer includes nothing of ours and no
Qt; base and recognition never include QtWidgets. Inside base, recognition
and gui the folders stand in a fixed order and a folder includes only
folders before it, so no two folders can include each other. Any other
layer is checked for folder cycles.

Usage: check_includes.py [SOURCE_ROOT]   (exit 1 and one line per fault)
"""
import os
import re
import sys

# Layer -> the layers it may include, its own first.
LAYERS = {
    "platform": ["platform"],
    "base": ["base", "platform"],
    "recognition": ["recognition", "base", "platform"],
    "remote": ["remote", "recognition", "base", "platform"],
    "gui": ["gui", "remote", "recognition", "base", "platform"],
    "server": ["server", "base", "platform"],
    "app": ["app", "gui", "remote", "recognition", "base", "platform"],
}

# Folders of a layer, lowest first: each may include only those before it.
FOLDER_ORDER = {
    "base": [
        "unicode", "files", "json", "csv", "similarity", "question_text",
        "config_store", "crash_log", "app", "jobs", "net",
        "sqlite_db", "question_bank", "paper_export", "answer_text", "online_quiz", "cloud_sync",
        "md_render", "qr_code", "updater",
    ],
    "recognition": ["ocr_ai", "capture", "scan"],
    "gui": [
        "theme", "widgets", "selector", "overlay", "hotkeys", "home",
        "pages/settings", "pages/papers", "pages/bank", "pages", "main_window", "app",
    ],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]', re.M)


def widget_headers():
    for root in ("/usr/include/x86_64-linux-gnu/qt5/QtWidgets", "/usr/include/qt5/QtWidgets"):
        if os.path.isdir(root):
            return {name for name in os.listdir(root) if not name.endswith(".h")} | {"QtWidgets"}
    return {"QtWidgets", "QWidget", "QApplication", "QDialog", "QLabel", "QPushButton"}


def sources(src):
    for layer in sorted(os.listdir(src)):
        top = os.path.join(src, layer)
        if not os.path.isdir(top):
            continue
        for d, _, files in os.walk(top):
            for f in sorted(files):
                if f.endswith((".h", ".cpp", ".in")):
                    yield layer, os.path.join(d, f)


def folder_of(src, layer, path):
    rel = os.path.relpath(os.path.dirname(path), os.path.join(src, layer))
    return "" if rel == "." else rel


def resolve(src, layer, path, name):
    """(layer, folder) of a quoted include, or None when it is not ours."""
    beside = os.path.join(os.path.dirname(path), name)
    if os.path.exists(beside):
        return layer, folder_of(src, layer, os.path.normpath(beside))
    for other in LAYERS:
        if os.path.exists(os.path.join(src, other, name)):
            return other, folder_of(src, other, os.path.join(src, other, name))
    if name.endswith("build_settings.h"):  # generated into base
        return "base", ""
    return None


def cycles(edges):
    """Strongly connected components with more than one folder (Tarjan)."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return out


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    src = os.path.normpath(src)
    widgets = widget_headers()
    faults = []
    edges = {}
    for layer, path in sources(src):
        rel = os.path.relpath(path, os.path.dirname(src))
        if layer not in LAYERS:
            faults.append(f"{rel}: layer '{layer}' is not in the layer table")
            continue
        here = folder_of(src, layer, path)
        order = FOLDER_ORDER.get(layer)
        if order is not None and here and here not in order:
            faults.append(f"{rel}: folder '{layer}/{here}' has no place in the folder order")
        text = open(path, encoding="utf-8").read()
        for kind, name in INCLUDE.findall(text):
            if kind == "<":
                qt = name.split("/")[-1]
                if layer == "platform" and qt.startswith("Q"):
                    faults.append(f"{rel}: includes <{name}>; the platform layer uses no Qt")
                elif layer in ("base", "recognition", "server") and (qt in widgets or name.startswith("QtWidgets")):
                    faults.append(f"{rel}: includes <{name}>; {layer} is free of widgets")
                continue
            target = resolve(src, layer, path, name)
            if target is None:
                continue  # generated files and moc output
            to_layer, to_folder = target
            if to_layer not in LAYERS[layer]:
                faults.append(f"{rel}: includes \"{name}\" of layer {to_layer}, which {layer} may not use")
                continue
            if to_layer != layer or to_folder == here:
                continue
            edges.setdefault((layer, here), set()).add((layer, to_folder))
            if order is not None and here in order and to_folder:
                if to_folder not in order:
                    faults.append(f"{rel}: includes \"{name}\" from '{layer}/{to_folder}', not in the folder order")
                elif order.index(to_folder) > order.index(here):
                    faults.append(f"{rel}: includes \"{name}\": '{layer}/{here}' comes before '{layer}/{to_folder}'")
    for comp in cycles(edges):
        faults.append("folders include each other: " + " <-> ".join(f"{l}/{f or '.'}" for l, f in comp))
    for fault in faults:
        print(fault)
    if not faults:
        print("includes: layering and folder order hold")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
