"""Fuzzing harnesses, each run from the repository's root as a module of this
package (`python -m fuzz.fuzz_sizing`), which finds the plain references
there."""

# The strategy imports the host's modules by name as it is imported: the
# lab's stand-ins answer for them.
import simtable.host  # noqa: F401
