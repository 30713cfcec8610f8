"""The host's live balance chart, drawn into a PNG file.

Updates only keep the series (cheap, called after every spin); run() is the
window's own loop, which here draws the balance per spin with the stake of
each spin beneath it and writes the picture into the output folder, or, with
no output folder set, only keeps the chart for whoever writes it later
(write()). No display is needed: the drawing uses matplotlib's Agg canvas.
"""

import io
import pathlib
import re

from simtable import files

_output_dir = pathlib.Path("charts")
_name = None
written = []  # every chart file written, oldest first
last_run = None  # the last chart whose loop ran
on_update = None  # called with the chart after each update, for a view of the play as it goes


def set_output_dir(folder, name=None):
    """Folder where the charts of the following plays are written (None: none
    is written), and their name."""
    global _output_dir, _name
    _output_dir = pathlib.Path(folder) if folder is not None else None
    _name = name


class LiveGraph:
    def __init__(self, title, label, icon_path, initial_balance):
        self.title = str(title)
        self.label = str(label)
        self.icon_path = icon_path  # a window's icon; a file has none
        self.initial_balance = initial_balance
        self.spins = []
        self.balances = []
        self.stakes = {}  # spin, as the strategy numbers it -> the stake laid on it
        self.path = None

    def update_graph(self, label, spins, balances, bet):
        if len(spins) != len(balances):
            raise ValueError(f"{len(spins)} spins but {len(balances)} balances")
        self.label = str(label)
        self.spins = list(spins)
        self.balances = list(balances)
        # A point is the balance after spin x (the strategy hands spin - 1 before it
        # bets), and the stake handed with it is laid on the spin that follows: x + 1.
        if self.spins and bet:
            self.stakes[self.spins[-1] + 1] = float(bet)
        if on_update is not None:
            on_update(self)

    def keep_alive(self):
        """A window would process its events here; a file has none."""

    def run(self):
        """The window's loop: writes the chart where charts go now; returns its path."""
        global last_run
        last_run = self
        if _output_dir is None:
            return None
        return self.write(_output_dir, _name)

    def write(self, folder, name=None, **lines):
        """Draws the chart into a new PNG file in folder; returns its path.

        The host, which knows the play, may give the title and the two lines a
        play ends at (keywords of figure())."""
        self.path = _free_path(pathlib.Path(folder), name or self.label)
        files.write_bytes(self.path, self.png(**lines))
        written.append(self.path)
        return self.path

    def png(self, **lines):
        """The chart as the bytes of a PNG file (keywords of figure())."""
        buffer = io.BytesIO()
        self.figure(**lines).savefig(buffer, format="png")
        return buffer.getvalue()

    def figure(self, *, title=None, goal_line=None, loss_floor=None):
        """The chart: balance per spin above the stake of each spin, on whole-spin ticks."""
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
        from matplotlib.ticker import MaxNLocator

        fig = Figure(figsize=(9, 5.5), dpi=100)
        FigureCanvasAgg(fig)
        top, bottom = fig.subplots(2, 1, sharex=True, height_ratios=[3, 1])
        top.plot(self.spins, self.balances, color="tab:blue", linewidth=1.4,
                 label=f"{self.label} balance")
        top.axhline(float(self.initial_balance), color="grey", linestyle="--",
                    linewidth=0.8, label="initial balance")
        if goal_line is not None:
            top.axhline(float(goal_line), color="tab:green", linestyle="-.", linewidth=0.9,
                        label=f"goal line {float(goal_line):.2f}")
        if loss_floor is not None:
            top.axhline(float(loss_floor), color="tab:red", linestyle="-.", linewidth=0.9,
                        label=f"loss floor {float(loss_floor):.2f}")
        top.set_ylabel("balance")
        top.set_title(title or self.title)
        top.legend(loc="best")
        top.grid(alpha=0.3)
        xs = sorted(self.stakes)
        bottom.bar(xs, [self.stakes[x] for x in xs], width=0.8, color="tab:orange")
        bottom.set_ylabel("stake")
        bottom.set_xlabel("spin")
        # Spins are whole: a short play must not get ticks at half spins.
        bottom.xaxis.set_major_locator(MaxNLocator(integer=True))
        bottom.grid(alpha=0.3)
        fig.tight_layout()
        return fig


def _free_path(folder, name):
    stem = re.sub(r"[^A-Za-z0-9_.-]+", "_", name).lstrip(".") or "chart"
    path = folder / f"{stem}.png"
    n = 1
    while path.exists() or path in written:
        n += 1
        path = folder / f"{stem}-{n}.png"
    return path
