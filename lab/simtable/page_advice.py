"""Advice for the live page: the advise command, run in a process of its own.

The search scores thousands of settings on every core; the page's server
asks the lab's own command line for it (`python -m simtable advise --json`)
instead of running it in a thread beside the play, so a play under way keeps
its server and its lock, and one request's workers end with its process.
The page's family is the default one cut to progressions of at most
PAGE_MOST_STEPS steps (55 of its 125 progressions), so that an answer comes
within seconds on a machine of several cores; one search runs at a time.
"""

import json
import subprocess
import sys
import tempfile
import threading
from http import HTTPStatus

from simtable.form_server import Refused

PAGE_MOST_STEPS = 3
# The longest a search may take before the page is told it took too long.
TIMEOUT = 300.0


class Adviser:
    """One search at a time, for the pages of one server."""

    def __init__(self, command=None, timeout=TIMEOUT):
        self._command = command or [sys.executable, "-m", "simtable", "advise"]
        self._timeout = timeout
        self._busy = threading.Lock()

    def advise(self, fields, mode):
        """advise --json for the table and money of fields, searching mode ("auto" or "manual"); raises Refused."""
        if not self._busy.acquire(blocking=False):
            raise Refused(HTTPStatus.CONFLICT, "advice is being worked out already: its answer comes first")
        try:
            with tempfile.TemporaryDirectory(prefix="simtable-advice-") as out:
                argv = [*self._command, "--json", "--mode", mode, "--most-steps", str(PAGE_MOST_STEPS),
                        "--table", fields["table"], "--balance", repr(fields["balance"]),
                        "--goal", repr(fields["goal"]), "--loss-limit", repr(fields["loss_limit"]),
                        "--seed", "0", "--out", out]
                try:
                    done = subprocess.run(argv, capture_output=True, text=True, timeout=self._timeout,
                                          stdin=subprocess.DEVNULL)
                except subprocess.TimeoutExpired:
                    raise Refused(HTTPStatus.SERVICE_UNAVAILABLE,
                                  f"no advice: the search took more than {self._timeout:g} s") from None
        finally:
            self._busy.release()
        if done.returncode != 0:
            lines = done.stderr.strip().splitlines()
            why = lines[-1] if lines else f"exit status {done.returncode}"
            why = why.removeprefix("python -m simtable advise: error: ")
            raise Refused(HTTPStatus.UNPROCESSABLE_ENTITY, f"no advice: {why}")
        return json.loads(done.stdout)
