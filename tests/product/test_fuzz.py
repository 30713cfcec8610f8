"""Each fuzzing harness under fuzz/, run for a few seconds from its committed
seeds: every seed and every input the fuzzer makes from them in that time must
pass the harness's comparison with the plain version. Longer runs, with the
modules' own coverage to guide them: tools/fuzz.sh."""
import os
import re
import subprocess
import sys

import pytest

from tests.helpers import ROOT

HARNESSES = sorted((ROOT / "fuzz").glob("fuzz_*.py"))
SECONDS = 4
# A fixed seed: the same inputs on every run, so what this finds is found
# again at once; open-ended exploration is tools/fuzz.sh's job.
SEED = 1


@pytest.mark.parametrize("harness", HARNESSES, ids=lambda path: path.stem)
def test_harness_finds_nothing(harness, tmp_path):
    pytest.importorskip("atheris")
    seeds = ROOT / "fuzz" / "corpus" / harness.stem.removeprefix("fuzz_")
    found = tmp_path / "found"
    found.mkdir()
    # New inputs go to the first folder, never into the committed seeds;
    # the harness's scratch files go to the test's own folder.
    proc = subprocess.run(
        [sys.executable, "-m", f"fuzz.{harness.stem}", str(found), str(seeds), f"-max_total_time={SECONDS}",
         f"-seed={SEED}", f"-artifact_prefix={tmp_path}/", "-print_final_stats=1"],
        # Run from the root as a module of the fuzz package, which finds the
        # plain references there.
        capture_output=True, text=True, timeout=300, cwd=ROOT, env={**os.environ, "TMPDIR": str(tmp_path)},
    )
    assert proc.returncode == 0, proc.stderr[-6000:]
    executed = int(re.search(r"stat::number_of_executed_units: (\d+)", proc.stderr).group(1))
    assert executed > len(list(seeds.iterdir())), "the fuzzer ran no input beyond the seeds"
