"""A simulated single-zero roulette table: wheel, rounds, layout and ledger.

The table runs rounds on its clock whether anyone plays or not: a betting
window opens, closes, the ball spins and lands, the layout is settled and the
next window opens. A player who asks whether bets are accepted, or whether
betting has closed, waits (on the table's clock) until the table is in that
phase, so one window sees one bet and each result is shown once.

All money is kept in whole cents. The table's own account starts at the
player's balance; chips leave it when they are laid, come back on undo, and
the ledger records what each spin took and paid.
"""

import collections
import dataclasses
import itertools
import random

from simtable import placement, rules

RED = frozenset({1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36})
BLACK = frozenset(range(1, 37)) - RED
DOUBLE_STREETS = (1, 3, 5, 7, 9, 11)

# What a winning chip returns, its own stake included.
RETURN_STRAIGHT = 36  # 35 to 1
RETURN_BLACK = 2  # 1 to 1
RETURN_DOUBLE_STREET = 6  # 5 to 1

DISPLAY_LENGTH = 20

# Where each kind of spot finds its maximum in a profile's maxima.
_MAXIMUM_INDEX = {"straight": 0, "six": 4, "black": 6}


def double_street_numbers(first_street):
    """Numbers of the double street made of streets first_street and the next."""
    low = 3 * first_street - 2
    return range(low, low + 6)


@dataclasses.dataclass(frozen=True)
class Profile:
    """What a table offers: chip values and limits per bet kind."""

    casino: str
    name: str
    currency: str
    chips: tuple
    # straight up, split, street, corner, double street, dozen or column, even chance
    maxima: tuple
    betting_seconds: float = 20.0
    spinning_seconds: float = 10.0


PROFILES = {
    p.name: p
    for p in (
        Profile("Simcasino", "Classic", "EUR", (0.1, 0.5, 1, 2, 5, 25, 100),
                (100, 200, 300, 400, 600, 1500, 3000)),
        # Its smallest chip is 0.2: stakes in odd tenths cannot be made.
        Profile("Simcasino", "Mini", "EUR", (0.2, 1, 5, 25),
                (50, 100, 150, 200, 300, 750, 1500)),
        Profile("Simcasino", "Salon", "EUR", (1, 5, 25, 100, 500),
                (2000, 4000, 6000, 8000, 12000, 30000, 60000)),
    )
}
DEFAULT_PROFILE = "Classic"


class TableClosed(Exception):
    """The table has stopped dealing and the player is still asking for rounds."""


def money(cents):
    """Cents as a signed amount with two decimals."""
    sign = "-" if cents < 0 else ""
    return f"{sign}{abs(cents) // 100}.{abs(cents) % 100:02d}"


def signed(cents):
    """Cents as money with its sign always written: +1.50, -0.20, +0.00."""
    return ("+" if cents >= 0 else "") + money(cents)


class Ledger:
    """What the table took in stakes and paid back, and why any stake differed."""

    def __init__(self):
        self.taken = 0  # cents staked that stayed on the layout through a spin
        self.paid = 0  # cents returned on winning chips, stakes included
        self.spins = []  # (spin number, result, staked, returned)
        self.bets = 0  # spins with straight-up chips on the layout: the real bets
        self.largest_bet = (0, None)  # (cents on straight-up numbers, spin): the largest real bet
        self.notes = []  # (spin number, kind, text): refusals and inexact stakes

    @property
    def net(self):
        return self.paid - self.taken

    def note(self, spin, kind, text):
        self.notes.append((spin, kind, text))

    def reasons(self):
        """One line per kind of note: how many, and the first of them."""
        by_kind = {}
        for spin, kind, text in self.notes:
            by_kind.setdefault(kind, []).append((spin, text))
        return [f"{len(items)} x {kind} (first at spin {items[0][0]}: {items[0][1]})"
                for kind, items in by_kind.items()]


class Table:
    """One table at one casino, seated by one player."""

    def __init__(self, profile, *, seed, clock, balance, spins=None, results=None,
                 light_seconds=0.0, light_poll_seconds=0.05, grace_spins=500):
        self.profile = profile
        self.clock = clock
        self.chip_cents = tuple(placement.to_cents(c) for c in profile.chips)
        self._maxima_cents = tuple(placement.to_cents(m) for m in profile.maxima)
        self._chip_by_cents = dict(zip(self.chip_cents, profile.chips))
        self.wheel = random.Random(seed)
        # Recorded results, oldest first, dealt in place of the wheel's draws;
        # the display then holds just the results the strategy reads at the start.
        self._results = None if results is None else iter(results)
        # Results shown before the player sat down, newest first.
        if self._results is None:
            self.display = [self._draw() for _ in range(DISPLAY_LENGTH)]
        else:
            self.display = list(itertools.islice(self._results, rules.RESULTS_READ_AT_START))[::-1]
        self.spins_limit = spins
        self.grace_spins = grace_spins
        self.spin = 0  # rounds settled since the player sat down
        # The strategy's own numbering, read from its lines (strategy_line): the
        # spin its last status line announced, and the results it has read.
        # What the table tells a player of a spin is in that numbering.
        self.pass_spin = None
        self.results_read = 0
        self.account = placement.to_cents(balance)
        self.ledger = Ledger()
        self.light_until = clock.time() + light_seconds
        self.light_poll_seconds = light_poll_seconds

        self.layout = {}  # spot -> cents; spots ("straight", n), ("black",), ("six", ds)
        self.settled_layout = {}  # the chips the last spin settled, as layout holds them
        self._actions = []  # what undo can take back, newest last
        self.selected = None  # chip in cents
        self.asked = None  # (total cents, numbers) the player asked to lay this window
        self.first_divergence = None  # (spin, player's balance, table's balance)
        self.on_spin = None  # called with the table after each settled spin
        self.closed_by = None  # why the table closed before its last spin, if it did
        self.stop_asked = False  # closed or told to stop dealing, whenever that takes effect
        self.used = False  # the player seated last has called one of the table's operations
        self.closed_at = None  # spins dealt when it did
        # (spin, straight-up maximum, closing) of the last limits query that no
        # wait for bets followed: the strategy's table-maximum guard ended the play.
        self.last_limits = None
        self.advice = collections.Counter()  # placement answers given: "plan", "Old way"

        self.window_opens = clock.time()
        self.window_closes = self.window_opens + profile.betting_seconds
        self.next_result = self.window_closes + profile.spinning_seconds

    # The wheel and the rounds -------------------------------------------

    def _draw(self):
        if self._results is None:
            return self.wheel.randrange(37)
        number = next(self._results, None)
        if number is None:
            # No grace spins past a recorded file: the round cannot be dealt.
            raise TableClosed(
                f"the spins file has no result left for spin {self.spin + 1}: the table closed "
                f"after {self.spin} spins and the player never placed a stake it could refuse")
        return number

    @property
    def closes_after(self):
        """Spins after which the table takes no more straight-up stakes (None: never)."""
        if self.closed_at is not None:
            return self.closed_at
        return self.spins_limit

    @property
    def closing(self):
        """After its last spin the table takes no more straight-up stakes.

        Its straight-up limit drops to 0, so a player's next real stake is
        refused before it is laid and the play ends there as any play ends;
        chips on the outside bets are still taken and settled meanwhile.
        """
        # closes_after, read once: every chip laid asks this.
        after = self.closed_at if self.closed_at is not None else self.spins_limit
        return after is not None and self.spin >= after

    def close(self, reason):
        """Closes the table now, as its last spin would: the next real stake is refused.

        The light goes off, and on a real clock the rounds that are left until
        that stake are dealt without waiting. Safe to call from a signal handler.
        """
        self.stop_asked = True
        if not self.closing:  # a table already past its last spin stays closed for that
            self.closed_by = reason
            self.closed_at = self.spin
        self.light_until = float("-inf")
        self.clock.hurry()

    def stop_dealing(self, reason=None):
        """Closes the table once the round in play is over, as if its spins ran out then.

        A round whose chips are being laid is dealt to its end with them;
        the player's next straight-up stake is then refused. With a reason,
        the player closed it (a Stop), and the play says so.
        """
        self.stop_asked = True
        last = self.spin + 1
        if self.spins_limit is None or self.spins_limit > last:
            self.spins_limit = last
            if reason is not None:
                self.closed_by = reason

    def before_pause(self):
        """Called before each of the player's pauses: a player who has not touched the
        table yet (a strategy waiting for its saved settings) is sent away once the
        table is told to stop, rather than left waiting for settings that may never come."""
        if self.stop_asked and not self.used:
            raise TableClosed("the table was stopped before the strategy had its settings")

    def _now(self):
        """The clock's time, once every round whose ball has landed by then is settled.

        Every operation of the player starts here: it is the table's busiest
        path, hence one reading of the clock where nothing is due."""
        now = self.clock.time()
        if now < self.next_result:
            return now
        while now >= self.next_result:
            self._settle(self._draw())
            self.window_opens = self.next_result
            self.window_closes = self.window_opens + self.profile.betting_seconds
            self.next_result = self.window_closes + self.profile.spinning_seconds
            now = self.clock.time()
        return now

    @property
    def spin_in_play(self):
        """The spin a stake laid now is on, as the strategy numbers it (the table's next
        round where no strategy has said)."""
        return self.spin + 1 if self.pass_spin is None else self.pass_spin

    def strategy_line(self, line):
        """Follows the strategy's count of spins in a line it printed: its status line
        "[HLV] Spin=N | ..." announces spin N, its "[HLV] Result r=" line has read it."""
        if line.startswith("[HLV] Spin="):
            self.pass_spin = int(line[11:line.index(" ", 11)])
        elif line.startswith("[HLV] Result r="):
            self.results_read += 1

    def _accepting(self):
        return self.window_opens <= self._now() < self.window_closes

    def wait_for_bets(self):
        """Returns once a betting window is open, waiting for the next if need be."""
        self.last_limits = None
        while not self.window_opens <= self._now() < self.window_closes:
            if self.closing and self.spin >= self.closes_after + self.grace_spins:
                raise TableClosed(
                    f"the table closed after {self.spin} spins and the player "
                    "never placed a stake it could refuse")
            self.clock.sleep(max(0.0, self.next_result - self.clock.time()))
        return True

    def wait_for_close(self):
        """Returns once betting on the current round has closed."""
        while self.window_opens <= self._now() < self.window_closes:
            self.clock.sleep(max(0.0, self.window_closes - self.clock.time()))
        return True

    def result(self, position):
        """The result at position (1 the newest) of the display, or None past it."""
        self._now()
        if isinstance(position, int) and 1 <= position <= len(self.display):
            return self.display[position - 1]
        return None

    def is_light(self):
        # Reading the light costs a glance at the screen.
        self.clock.sleep(self.light_poll_seconds)
        return self.clock.time() < self.light_until

    # Settlement ---------------------------------------------------------

    def _settle(self, number):
        label = self.spin_in_play  # the spin the chips on the layout were laid for
        self.spin += 1
        staked = returned = straight = 0  # straight: cents on straight-up numbers
        for spot, cents in self.layout.items():
            staked += cents
            kind = spot[0]
            if kind == "straight":
                straight += cents
                if spot[1] == number:
                    returned += cents * RETURN_STRAIGHT
            elif kind == "black":
                if number in BLACK:
                    returned += cents * RETURN_BLACK
            elif kind == "six" and number in double_street_numbers(spot[1]):
                returned += cents * RETURN_DOUBLE_STREET
        if self.asked is not None:
            self._check_asked(label)
        if straight:
            self.ledger.bets += 1
            if straight > self.ledger.largest_bet[0]:
                self.ledger.largest_bet = (straight, label)
        self.ledger.taken += staked
        self.ledger.paid += returned
        self.account += returned
        self.ledger.spins.append((label, number, staked, returned))
        self.settled_layout = dict(self.layout)
        self.layout.clear()
        self._actions.clear()
        self.asked = None
        self.display.insert(0, number)
        del self.display[DISPLAY_LENGTH:]
        if self.on_spin is not None:
            self.on_spin(self)

    def _check_asked(self, label):
        total, numbers = self.asked
        laid = sum(c for spot, c in self.layout.items() if spot[0] == "straight")
        explained = any(spin == label and kind == "stake the chips cannot make"
                        for spin, kind, _ in self.ledger.notes)
        if laid != total and not explained:
            self.ledger.note(label, "stake not laid as asked",
                             f"asked {money(total)} on {numbers} numbers, "
                             f"the layout held {money(laid)}")

    # The player's chips -------------------------------------------------

    def note_refusal(self, text):
        self.ledger.note(self.spin_in_play, "click refused", text)

    def chips_on_layout(self):
        return sum(self.layout.values())

    def select_chip(self, value, player_balance=None):
        cents = placement.to_cents(value)
        if player_balance is not None and not self.layout:
            # With nothing laid this window, the player's count of its money
            # should be the table's.
            theirs = placement.to_cents(player_balance)
            if theirs != self.account and self.first_divergence is None:
                self.first_divergence = (self.spin_in_play, theirs, self.account)
        if cents not in self._chip_by_cents:
            self.selected = None
            self.note_refusal(f"chip {value} is not on this table")
            return False
        self.selected = cents
        return True

    def _limit(self, spot):
        if self.closing and spot[0] == "straight":
            return 0
        return self._maxima_cents[_MAXIMUM_INDEX[spot[0]]]

    def _lay(self, spot):
        if not self._accepting():
            self.note_refusal(f"chip on {spot} after betting closed")
            return False
        if self.selected is None:
            self.note_refusal(f"chip on {spot} with no chip selected")
            return False
        chip = self.selected
        laid = self.layout.get(spot, 0) + chip
        if laid > self._limit(spot):
            self.note_refusal(f"chip on {spot} over the table maximum")
            return False
        if chip > self.account:
            self.note_refusal(f"chip on {spot} beyond the balance")
            return False
        self.layout[spot] = laid
        self.account -= chip
        self._actions.append(("chip", spot, chip))
        return True

    def chip_on_number(self, number):
        if not (isinstance(number, int) and 0 <= number <= 36):
            self.note_refusal(f"no number {number!r} on the layout")
            return False
        return self._lay(("straight", number))

    def chip_on_black(self):
        return self._lay(("black",))

    def chip_on_double_street(self, first_street):
        if first_street not in DOUBLE_STREETS:
            self.note_refusal(f"no double street {first_street!r} on the layout")
            return False
        return self._lay(("six", first_street))

    def double(self):
        """Doubles every chip on the layout, or nothing if any part is refused."""
        if not self._accepting():
            self.note_refusal("double after betting closed")
            return False
        if not self.layout:
            return False
        extra = self.chips_on_layout()
        if any(2 * c > self._limit(spot) for spot, c in self.layout.items()):
            self.note_refusal("double over the table maximum")
            return False
        if extra > self.account:
            self.note_refusal("double beyond the balance")
            return False
        before = dict(self.layout)
        for spot in self.layout:
            self.layout[spot] *= 2
        self.account -= extra
        self._actions.append(("double", before))
        return True

    def undo(self):
        """Takes back the last action on the layout this window (a chip or a double)."""
        if not self._accepting() or not self._actions:
            return False
        action = self._actions.pop()
        if action[0] == "chip":
            _, spot, chip = action
            self.layout[spot] -= chip
            if not self.layout[spot]:
                del self.layout[spot]
            self.account += chip
        else:
            before = action[1]
            self.account += self.chips_on_layout() - sum(before.values())
            self.layout = before
        return True

    # Advice on laying a stake -------------------------------------------

    def chip_value(self, cents):
        """The table's own chip object for an amount in cents."""
        return self._chip_by_cents[cents]

    def plan(self, numbers, total):
        """Rounds and double presses for total over numbers, or "Old way"."""
        total_cents = placement.to_cents(total)
        if isinstance(numbers, int) and numbers > 0:
            self.asked = (total_cents, numbers)
        rounds = None
        if isinstance(numbers, int) and numbers > 0 and total_cents % numbers == 0:
            rounds = placement.plan_rounds(total_cents // numbers, self.chip_cents, numbers)
        if rounds is None:
            self.advice["Old way"] += 1
            return "Old way"
        self.advice["plan"] += 1
        bets = [self.chip_value(c) for c, _ in rounds]
        doubles = [d for _, d in rounds]
        return bets, doubles

    def combination(self, stake):
        """{chip value: count} for one number's stake, fewest chips."""
        target = placement.to_cents(stake)
        made, counts = placement.combination(target, self.chip_cents)
        if made != target:
            self.ledger.note(self.spin_in_play, "stake the chips cannot make",
                             f"asked {money(target)} per number, the chips make {money(made)}")
        return {self.chip_value(c): n for c, n in counts.items()}

    def limits(self):
        maxima = list(self.profile.maxima)
        if self.closing:
            maxima[0] = 0
        self.last_limits = (self.spin, maxima[0], self.closing)
        return maxima
