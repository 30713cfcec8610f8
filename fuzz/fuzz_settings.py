"""Fuzzes the settings reader and normaliser against their plain version.

An input whose first byte is even is a settings file: the rest is its bytes,
read by both readers, and whatever they read is normalised by both. An input
whose first byte is odd describes a saved form directly: the rest is turned
into a dict of JSON values and of texts in the form's own notations.

Either way the module must give what the plain version gives, exception for
exception, and for a dict it must never raise and must give a well-formed
settings list, new lists each time, leaving the dict as it was.

    python -m fuzz.fuzz_settings [libFuzzer options] [corpus folders]
"""
import os
import tempfile

import atheris

from fuzz import support

with atheris.instrument_imports():
    from references import settings as plain_settings

import Halvern

KEYS = ["hlv_follow", "hlv_count", "hlv_numbers", "hlv_progression"]
# Characters and words the free-text readers give a meaning to.
NOTATION = "0123456789 ,;.xX\u00d7-+_eE[](){}'\"\t\n"
WORDS = ["true", "false", "yes", "on", "off", " Yes ", "ON", "1", "0", "nan", "inf", "-inf", "True", "None",
         "0x10", "1_0", "08", "1e3", "2x", "3 x", "(1)", "{1,2}", "[1, 2]", "'7'", "1j", ""]

FOLDER = tempfile.mkdtemp(prefix="fuzz_settings_")
FILE = os.path.join(FOLDER, "form_data.txt")


def json_value(fdp, depth):
    kind = fdp.ConsumeIntInRange(0, 10 if depth < 3 else 7)
    if kind == 0:
        return None
    if kind == 1:
        return fdp.ConsumeBool()
    if kind == 2:
        return fdp.ConsumeIntInRange(-40, 80)
    if kind == 3:
        return fdp.ConsumeInt(fdp.ConsumeIntInRange(1, 12))
    if kind == 4:
        return fdp.ConsumeRegularFloat() if fdp.ConsumeBool() else fdp.ConsumeFloat()
    if kind == 5:
        return "".join(NOTATION[fdp.ConsumeIntInRange(0, len(NOTATION) - 1)]
                       for _ in range(fdp.ConsumeIntInRange(0, 12)))
    if kind == 6:
        return fdp.PickValueInList(WORDS)
    if kind == 7:
        return fdp.ConsumeUnicodeNoSurrogates(fdp.ConsumeIntInRange(0, 16))
    if kind in (8, 9):
        return [json_value(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 5))]
    return {fdp.ConsumeUnicodeNoSurrogates(4): json_value(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 3))}


def form(fdp):
    data = {}
    for _ in range(fdp.ConsumeIntInRange(0, 6)):
        key = fdp.PickValueInList(KEYS) if fdp.ConsumeIntInRange(0, 4) else fdp.ConsumeUnicodeNoSurrogates(8)
        data[key] = json_value(fdp, 0)
    return data


def well_formed(settings):
    if type(settings) is not list or len(settings) != 3:
        return False
    mode, middle, progression = settings
    if mode is True:
        ok = type(middle) is int and 1 <= middle <= 37
    elif mode is False:
        ok = (type(middle) is list and middle and len(set(middle)) == len(middle)
              and all(type(n) is int and 0 <= n <= 36 for n in middle))
    else:
        ok = False
    return ok and type(progression) is list and progression and all(type(p) is float and p > 0 for p in progression)


def normalise(data):
    before = repr(data)
    module = support.Outcome(Halvern.process_halvern_data, data)
    plain = support.Outcome(plain_settings.process_halvern_data, data)
    support.check(module, plain, f"process_halvern_data({before})")
    if isinstance(data, dict):
        if module.error is not None:
            raise AssertionError(f"process_halvern_data({before}) raised {module.error!r}")
        if not well_formed(module.value):
            raise AssertionError(f"process_halvern_data({before}) gave {module.value!r}")
        again = Halvern.process_halvern_data(data)
        if any(isinstance(new, list) and new is old for new, old in zip(again, module.value)):
            raise AssertionError(f"process_halvern_data({before}) shares its lists between calls")
    if repr(data) != before:
        raise AssertionError(f"process_halvern_data changed {before} into {data!r}")


def test_one_input(data):
    if not data:
        return
    if data[0] % 2 == 0:
        with open(FILE, "wb") as f:
            f.write(data[1:])
        module = support.Outcome(Halvern.read_data_from_file, FILE)
        plain = support.Outcome(plain_settings.read_data_from_file, FILE)
        support.check(module, plain, f"read_data_from_file of {data[1:]!r}")
        if module.error is None:
            normalise(module.value)
    else:
        normalise(form(atheris.FuzzedDataProvider(data[1:])))


if __name__ == "__main__":
    support.fuzz(test_one_input)
