"""Commands that draw their own seed must run when none is given."""

import contextlib
import io
import json

from simtable import cli


def test_advise_without_a_seed_draws_one_and_runs(tmp_path):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = cli.main(["advise", "--counts", "1", "--progressions", "1", "--base-units", "0.5",
                           "--workers", "1", "--out", str(tmp_path), "--json"])
    assert status == 0
    answer = json.loads(out.getvalue())
    assert isinstance(answer["sizing"]["seed"], int)
    assert answer["searched"] == answer["family"] == 1
