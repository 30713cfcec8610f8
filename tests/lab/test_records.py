"""The simulated host's records, report e-mail, duration text and chart."""

import csv
import email
import email.policy
import email.utils

import pytest

from simtable import records as records_mod
from simtable import virtual_clock
from simtable.host import Live_Graph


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
    # Amounts one way, whether handed over as int or float; spins stay whole.
    assert rows[1][3:7] == ["0.10", "100.00", "10.00", "110.10"]
    assert series[1:] == [["a", "spins", "0", "1", "2"], ["a", "balances", "100.00", "99.50", "110.10"],
                          ["b", "spins", "0", "1", "2"], ["b", "balances", "100.00", "99.50", "110.10"]]
    with pytest.raises(TypeError):
        book.save_data(["07/03/2025", "Simcasino"])  # a record has nine fields


@pytest.mark.parametrize("value, text", [
    (100, "100.00"), (100.0, "100.00"), (0.1, "0.10"), (50.2, "50.20"), (-49.8, "-49.80"),
    (0.125, "0.125"), (0.1 + 0.2, "0.30000000000000004"), (10**20, "100000000000000000000.00"),
    (1e30, "1000000000000000000000000000000.00"),
    ("x", "x"), (None, ""), (float("inf"), "inf"),
])
def test_amounts_are_written_one_way_whatever_their_type(value, text):
    assert records_mod.amount_text(value) == text


def test_report_is_an_rfc5322_message_in_the_outbox(tmp_path):
    book = records_mod.Records()
    paths = []
    for _ in range(2):
        book.begin_play("demo auto")
        # Sent from a virtual play whose clock has run a day ahead: dated on the wall clock.
        with virtual_clock.lent_to_play(virtual_clock.VirtualClock(virtual_clock.real_time() + 86400)):
            book.send_email("Simcasino", "Classic", "me@example.invalid", "Won", "EUR", 0.1,
                            100, 110.1, 10, "0:42:10", "Halvern", from_addr="support@x.invalid")
        paths.append(book.write(tmp_path))
    assert paths[0] != paths[1] and all(p.parent == tmp_path / "outbox" for p in paths)
    raw = paths[0].read_bytes()
    assert b"\r\n" in raw and b"\n" not in raw.replace(b"\r\n", b"")
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    assert msg["From"] == "support@x.invalid" and msg["To"] == "me@example.invalid"
    assert "Won" in msg["Subject"] and msg["Message-ID"]
    sent = email.utils.parsedate_to_datetime(msg["Date"]).timestamp()
    assert abs(sent - virtual_clock.real_time()) < 60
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
    # The strategy hands spin - 1 with the stake of the spin it is about to play.
    assert graph.stakes == {2: 0.5, 3: 0.5}
    # A second chart of the same play name does not overwrite the first.
    assert Live_Graph.LiveGraph("Live Stats", "Halvern", "", 100).run() != path


def test_chart_is_titled_by_the_host_with_goal_line_loss_floor_and_whole_spin_ticks():
    graph = Live_Graph.LiveGraph("Live Stats", "Halvern", "", 100)
    graph.update_graph("Halvern", [0, 1, 2, 3], [100, 99.5, 110.1, 110.1], 0.5)
    fig = graph.figure(title="evening at Classic: Won (goal reached)", goal_line=110, loss_floor=50)
    top, bottom = fig.axes
    assert top.get_title() == "evening at Classic: Won (goal reached)"
    levels = {line.get_label(): line.get_ydata()[0] for line in top.lines[1:]}
    assert levels == {"initial balance": 100, "goal line 110.00": 110, "loss floor 50.00": 50}
    fig.canvas.draw()
    ticks = [t for t in bottom.get_xticks() if bottom.get_xlim()[0] <= t <= bottom.get_xlim()[1]]
    assert ticks and all(float(t).is_integer() for t in ticks)
    # Left to itself, the chart keeps the window's title and draws neither line.
    plain = graph.figure()
    assert plain.axes[0].get_title() == "Live Stats" and len(plain.axes[0].lines) == 2
