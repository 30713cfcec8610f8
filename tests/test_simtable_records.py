"""The simulated host's records, report e-mail, duration text and chart."""

import csv
import email
import email.policy

import pytest

import Live_Graph
from simtable import records as records_mod


def test_records_append_one_row_per_play_under_a_header(tmp_path):
    book = records_mod.Records()
    for name, outcome in (("a", "Won"), ("b", "Table Limit")):
        book.begin_play(name)
        book.save_balance([0, 1, 2])
        book.save_balance([100, 99.5, 110.1])
        book.save_data(["07/03/2025", "Simcasino", "Halvern", 0.1, 100, 10, 110.1, outcome, "0:01:00"])
        assert not (tmp_path / "data" / "records.csv").exists() or name != "a"  # nothing before write()
        book.write(tmp_path / "data")
    paths = records_mod.Paths(tmp_path / "data")
    rows = list(csv.reader(open(paths.records, newline="")))
    assert rows[0] == list(records_mod.RECORD_FIELDS)
    assert [r[7] for r in rows[1:]] == ["Won", "Table Limit"]
    assert all(len(r) == 9 for r in rows)
    series = list(csv.reader(open(paths.series, newline="")))
    assert series[1:] == [["a", "spins", "0", "1", "2"], ["a", "balances", "100", "99.5", "110.1"],
                          ["b", "spins", "0", "1", "2"], ["b", "balances", "100", "99.5", "110.1"]]
    with pytest.raises(TypeError):
        book.save_data(["07/03/2025", "Simcasino"])  # a record has nine fields


def test_report_is_an_rfc5322_message_in_the_outbox(tmp_path):
    book = records_mod.Records()
    paths = []
    for _ in range(2):
        book.begin_play("demo auto")
        book.send_email("Simcasino", "Classic", "me@example.invalid", "Won", "EUR", 0.1,
                        100, 110.1, 10, "0:42:10", "Halvern", from_addr="support@x.invalid")
        paths.append(book.write(tmp_path))
    assert paths[0] != paths[1] and all(p.parent == tmp_path / "outbox" for p in paths)
    raw = paths[0].read_bytes()
    assert b"\r\n" in raw and b"\n" not in raw.replace(b"\r\n", b"")
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    assert msg["From"] == "support@x.invalid" and msg["To"] == "me@example.invalid"
    assert "Won" in msg["Subject"] and msg["Date"] and msg["Message-ID"]
    body = msg.get_content()
    assert "Outcome: Won" in body and "Final balance: 110.1" in body


@pytest.mark.parametrize("seconds, text", [(0, "0:00:00"), (59, "0:00:59"), (3723, "1:02:03"),
                                           (90061, "25:01:01")])
def test_duration_text(seconds, text):
    assert records_mod.format_duration(seconds) == text


def test_chart_run_writes_a_valid_png(tmp_path):
    import matplotlib.image

    Live_Graph.set_output_dir(tmp_path)
    graph = Live_Graph.LiveGraph("Live Stats", "Halvern", "assets/Wheelhand_logo.ico", 100)
    graph.update_graph("Halvern", [0], [100], 0)
    graph.update_graph("Halvern", [0, 1], [100, 99.5], 0.5)
    graph.update_graph("Halvern", [0, 1, 2], [100, 99.5, 110.1], 0.5)
    graph.keep_alive()
    with pytest.raises(ValueError):
        graph.update_graph("Halvern", [0, 1], [100], 0)
    path = graph.run()
    assert path.parent == tmp_path and path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    pixels = matplotlib.image.imread(path)
    assert pixels.shape[0] > 100 and pixels.shape[1] > 100
    assert graph.stakes == {1: 0.5, 2: 0.5}
    # A second chart of the same play name does not overwrite the first.
    assert Live_Graph.LiveGraph("Live Stats", "Halvern", "", 100).run() != path
