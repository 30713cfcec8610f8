import builtins
import json
import math

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import Halvern

process = Halvern.process_halvern_data
read = Halvern.read_data_from_file


def same(a, b):
    """Equal values with equal types all the way down (True is not 1, 1 is not 1.0)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and math.isnan(a):
        return math.isnan(b)
    return a == b


class TestReader:
    def test_empty_file_is_none_and_is_not_opened(self, tmp_path, monkeypatch):
        path = tmp_path / "form_data.txt"
        path.write_bytes(b"")

        def no_open(*args, **kwargs):
            raise AssertionError("an empty file must not be opened")

        monkeypatch.setattr(builtins, "open", no_open)
        assert read(str(path)) is None

    @pytest.mark.parametrize("text, expected", [
        ("{}", {}),
        ('{"hlv_count": "5"}', {"hlv_count": "5"}),
        ("[1, 2]", [1, 2]),
        ("null", None),
        ('"x"', "x"),
        ("3.5", 3.5),
        ("true", True),
    ])
    def test_json_values(self, tmp_path, text, expected):
        path = tmp_path / "form_data.txt"
        path.write_text(text)
        assert read(path) == expected  # any path object os.stat and open accept

    @pytest.mark.parametrize("content", [b"   \n", b"\xef\xbb\xbf{}", b'{"hlv_count": '])
    def test_not_one_json_document_raises_and_closes(self, tmp_path, monkeypatch, content):
        path = tmp_path / "form_data.txt"
        path.write_bytes(content)
        opened = []
        real_open = builtins.open

        def tracking_open(*args, **kwargs):
            f = real_open(*args, **kwargs)
            opened.append(f)
            return f

        monkeypatch.setattr(builtins, "open", tracking_open)
        with pytest.raises(json.JSONDecodeError):
            read(str(path))
        assert len(opened) == 1 and opened[0].closed

    def test_missing_file(self, tmp_path):
        with pytest.raises(FileNotFoundError):
            read(str(tmp_path / "nothing.txt"))

    def test_undecodable_bytes(self, tmp_path):
        path = tmp_path / "form_data.txt"
        path.write_bytes(b'{"a": "\xff\xfe"}')
        with pytest.raises(UnicodeDecodeError):
            read(str(path))


# (form data, settings list)
CASES = [
    ({}, [True, 13, [1.0]]),
    ({"hlv_follow": "true", "hlv_count": "5", "hlv_progression": "2,4,6"}, [True, 5, [2.0, 4.0, 6.0]]),
    ({"hlv_follow": "false"}, [False, [0], [1.0]]),
    ({"hlv_follow": "false", "hlv_numbers": "3, 3, 17; 40"}, [False, [3, 17], [1.0]]),
    ({"hlv_follow": "no", "hlv_numbers": "40, 41"}, [False, [0], [1.0]]),
    # the count: int() rules, then clamped to 1..37
    ({"hlv_count": "0"}, [True, 1, [1.0]]),
    ({"hlv_count": "-3"}, [True, 1, [1.0]]),
    ({"hlv_count": "100"}, [True, 37, [1.0]]),
    ({"hlv_count": "12.5"}, [True, 13, [1.0]]),
    ({"hlv_count": ""}, [True, 13, [1.0]]),
    ({"hlv_count": None}, [True, 13, [1.0]]),
    ({"hlv_count": 12.9}, [True, 12, [1.0]]),
    ({"hlv_count": -0.5}, [True, 1, [1.0]]),
    ({"hlv_count": True}, [True, 1, [1.0]]),
    ({"hlv_count": " 12 "}, [True, 12, [1.0]]),
    ({"hlv_count": "+12"}, [True, 12, [1.0]]),
    ({"hlv_count": [5]}, [True, 13, [1.0]]),
    ({"hlv_count": 1e300}, [True, 37, [1.0]]),
    ({"hlv_count": float("inf")}, [True, 13, [1.0]]),
    # the mode flag
    ({"hlv_follow": ""}, [False, [0], [1.0]]),
    ({"hlv_follow": None}, [False, [0], [1.0]]),
    ({"hlv_follow": "off"}, [False, [0], [1.0]]),
    ({"hlv_follow": 1.0}, [False, [0], [1.0]]),
    ({"hlv_follow": 2}, [False, [0], [1.0]]),
    ({"hlv_follow": "y"}, [False, [0], [1.0]]),
    ({"hlv_follow": [1]}, [False, [0], [1.0]]),
    ({"hlv_follow": False}, [False, [0], [1.0]]),
    ({"hlv_follow": " Yes "}, [True, 13, [1.0]]),
    ({"hlv_follow": "ON"}, [True, 13, [1.0]]),
    ({"hlv_follow": 1}, [True, 13, [1.0]]),
    ({"hlv_follow": "1"}, [True, 13, [1.0]]),
    # each mode ignores the other mode's key
    ({"hlv_follow": True, "hlv_numbers": object(), "hlv_count": 4}, [True, 4, [1.0]]),
    ({"hlv_follow": False, "hlv_count": object(), "hlv_numbers": [9]}, [False, [9], [1.0]]),
]

PROGRESSIONS = [
    ("2,4,6", [2.0, 4.0, 6.0]),
    ("2;4;6", [2.0, 4.0, 6.0]),
    ("[2, 4]", [2.0, 4.0]),
    ("2x, 4x", [2.0, 4.0]),
    ("2\u00d7;4\u00d7", [2.0, 4.0]),
    ("2, 4x", [2.0, 4.0]),
    ("0.5;1;2", [0.5, 1.0, 2.0]),
    ("1,5", [1.0, 5.0]),
    ("1.5x", [1.5]),
    ("3 x", [3.0]),
    ("0, 1", [1.0]),
    ("-2, 3", [3.0]),
    ("1,,2", [1.0, 2.0]),
    ("1e3", [1000.0]),
    ("0x10", [16.0]),
    ("True", [1.0]),
    ("inf", [math.inf]),
    ("2,2", [2.0, 2.0]),
    ("1_000", [1000.0]),
    (3, [3.0]),
    ([2, "4"], [2.0, 4.0]),
    # nothing positive: the fallback [1.0]
    ("", [1.0]),
    ("abc", [1.0]),
    ("1 2 3", [1.0]),
    ("2X", [1.0]),
    ("2xx", [1.0]),
    ("nan", [1.0]),
    (None, [1.0]),
    ({"a": 1}, [1.0]),
    (["2x", "4"], [1.0]),
    ([0, -1], [1.0]),
    (False, [1.0]),
]

NUMBERS = [
    ("1,2,3", [1, 2, 3]),
    ("1;2;3", [1, 2, 3]),
    ("1; 2", [1, 2]),
    ("(1)", [1]),
    ("3, 3, 17; 40", [3, 17]),
    ("[5, 36, 37, -1]", [5, 36]),
    ("8;08", [8]),
    ("08", [8]),
    ("2.9", [2]),
    ("-0.5", [0]),
    ("1.5, 2.5", [1, 2]),
    (5.7, [5]),
    (True, [1]),
    ("0x10", [16]),
    ("1_0", [10]),
    ("'7'", [7]),
    (["1", " 2"], [1, 2]),
    ([17, 3, 17], [17, 3]),
    # nothing valid: the single number zero
    ("1 2 3", [0]),
    ("7x", [0]),
    ("37", [0]),
    ("", [0]),
    (None, [0]),
    ("{1,2}", [0]),
    ([None, "a", 99], [0]),
]


@pytest.mark.parametrize("data, expected", CASES)
def test_normalised_settings(data, expected):
    assert same(process(data), expected)


@pytest.mark.parametrize("raw, expected", PROGRESSIONS)
@pytest.mark.parametrize("follow", [True, False])
def test_progression_in_both_modes(raw, expected, follow):
    assert same(process({"hlv_follow": follow, "hlv_progression": raw, "hlv_numbers": [1]})[2], expected)


@pytest.mark.parametrize("raw, expected", NUMBERS)
def test_manual_numbers(raw, expected):
    assert same(process({"hlv_follow": "false", "hlv_numbers": raw}), [False, expected, [1.0]])


def test_bool_items_are_the_bool_objects_and_lists_are_new():
    data = {"hlv_progression": [2, 3], "hlv_follow": "false", "hlv_numbers": [4]}
    snapshot = json.dumps(data)
    first, second = process(data), process(data)
    assert first[0] is False and process({})[0] is True
    assert first == second and first[1] is not second[1] and first[2] is not second[2]
    assert first[2] is not data["hlv_progression"]
    assert json.dumps(data) == snapshot


@pytest.mark.parametrize("data", [None, [1, 2], 3, "text"])
def test_without_get_raises_attribute_error(data):
    with pytest.raises(AttributeError):
        process(data)


def test_keyboard_interrupt_is_not_swallowed():
    class Interrupting:
        def __index__(self):
            raise KeyboardInterrupt

        __int__ = __index__

    with pytest.raises(KeyboardInterrupt):
        process({"hlv_count": Interrupting()})


def test_any_object_with_get_is_accepted():
    class Form:
        def get(self, key, default):
            return {"hlv_follow": "yes", "hlv_count": 7}.get(key, default)

    assert same(process(Form()), [True, 7, [1.0]])


json_values = st.recursive(
    st.none() | st.booleans() | st.integers() | st.floats() | st.text(),
    lambda children: st.lists(children, max_size=5) | st.dictionaries(st.text(max_size=5), children, max_size=5),
    max_leaves=20,
)
settings_keys = st.sampled_from(["hlv_follow", "hlv_count", "hlv_numbers", "hlv_progression"]) | st.text(max_size=8)
# Texts built from the characters the free-text readers care about.
form_text = st.text(alphabet="0123456789 ,;.xX\u00d7-+_e[]()'\"", max_size=20)


@settings(max_examples=400, deadline=None)
@given(st.dictionaries(settings_keys, json_values | form_text, max_size=6))
def test_any_json_object_gives_a_well_formed_settings_list(data):
    result = process(data)
    assert type(result) is list and len(result) == 3
    mode, middle, progression = result
    assert mode is True or mode is False
    if mode:
        assert type(middle) is int and 1 <= middle <= 37
    else:
        assert type(middle) is list and middle
        assert all(type(n) is int and 0 <= n <= 36 for n in middle)
        assert len(set(middle)) == len(middle)
    assert type(progression) is list and progression
    assert all(type(p) is float and p > 0 for p in progression)
