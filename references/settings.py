"""The settings reader and normaliser written plainly in Python.

What the module's read_data_from_file and process_halvern_data must give,
value for value and exception for exception: the fuzzing harness runs both on
the same input and compares. Kept as short as the rules themselves, so that
a reader can check it against them line by line.
"""
import ast
import json
import os


def read_data_from_file(file_path):
    if os.stat(file_path).st_size == 0:
        return None
    with open(file_path, "r") as f:
        return json.load(f)


def _truthy(x):
    if isinstance(x, bool):
        return x
    return str(x).strip().lower() in ("1", "true", "yes", "on")


def _to_list_of_floats(raw, default):
    try:
        v = ast.literal_eval(raw) if isinstance(raw, str) else raw
        seq = [float(x) for x in v] if isinstance(v, (list, tuple)) else [float(v)]
    except Exception:
        seq = []
        for piece in str(raw).replace(";", ",").replace("\u00d7", "x").split(","):
            piece = piece.strip()
            if piece.endswith("x"):
                piece = piece[:-1]
            if piece:
                try:
                    seq.append(float(piece))
                except Exception:
                    pass
    positive = [x for x in seq if x > 0]
    return positive if positive else default


def _to_list_of_ints_0_36(raw):
    try:
        v = ast.literal_eval(raw) if isinstance(raw, str) else raw
        if not isinstance(v, (list, tuple)):
            v = [v]
    except Exception:
        v = str(raw).replace(";", ",").split(",")
    out, seen = [], set()
    for e in v:
        try:
            n = int(e)
            if 0 <= n and n <= 36 and n not in seen:
                seen.add(n)
                out.append(n)
        except Exception:
            pass
    return out


def process_halvern_data(data):
    follow = _truthy(data.get("hlv_follow", True))
    progression = _to_list_of_floats(data.get("hlv_progression", [1.0]), default=[1.0])
    if follow:
        try:
            n = int(data.get("hlv_count", 13))
            n = max(1, min(37, n))
        except Exception:
            n = 13
        return [True, n, progression]
    nums = _to_list_of_ints_0_36(data.get("hlv_numbers", []))
    if not nums:
        nums = [0]
    return [False, nums, progression]
