"""The anchored line inserter written plainly in Python.

What the installer module's three functions must do to a file and print, for
the fuzzing harness to compare. The file is rewritten by writing a new one
beside it that then takes its place, so a failure while writing (text the
encoding cannot hold, a block that is not a str) leaves the old file whole.
"""
import os
import tempfile


def _insert(file_path, code_to_add, target_line, copied):
    try:
        with open(file_path, "r") as f:
            lines = f.readlines()
        new_lines = []
        found = False
        for i, line in enumerate(lines):
            new_lines.append(line)
            if target_line in line and not found:
                if copied == 0:
                    if line.endswith("\n"):
                        new_lines[-1] = line.rstrip("\n")
                elif i + copied < len(lines):
                    new_lines.extend(lines[i + 1:i + 1 + copied])
                new_lines.append(code_to_add)
                found = True
        if found:
            target = os.path.realpath(file_path)
            mode = os.stat(target).st_mode & 0o7777
            fd, temp_path = tempfile.mkstemp(dir=os.path.dirname(target))
            try:
                with open(fd, "w") as f:
                    f.writelines(new_lines)
                os.chmod(temp_path, mode)
                os.replace(temp_path, target)
            except BaseException:
                os.unlink(temp_path)
                raise
            return
        print("Target line '" + target_line + "' not found in file. Code not added.")
    except Exception as e:
        print("An error occurred: " + str(e))


def add_code_after_line(file_path, code_to_add, target_line):
    _insert(file_path, code_to_add, target_line, 0)


def add_code_after_two_lines(file_path, code_to_add, target_line):
    _insert(file_path, code_to_add, target_line, 1)


def add_code_after_three_lines(file_path, code_to_add, target_line):
    _insert(file_path, code_to_add, target_line, 3)
