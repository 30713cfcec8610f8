"""The modules' rules written plainly in Python, for the tests, the fuzzing
harnesses and the benchmarks to hold the extension modules to: the sizing
functions (sizing), the exact odds (odds), one play at the table (play), the
installer's insertion (inserter) and the settings reader (settings)."""
