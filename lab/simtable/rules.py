"""What the lab knows of the strategy's own rules, stated once here and held
to the modules' behaviour by tests/lab/test_rules.py."""

# The sizing's simulated runs: the first bet covers 13 numbers at one base
# unit each, and a chip's score is the share of 1000 runs that reach the goal.
SIZING_NUMBERS = 13
SCORE_RUNS = 1000
# Each tail of the score's 95 % range (Halvern_Odds' score_range): a chip
# whose score beats the best chip's this often cannot be told from it.
NOISE_SHARE = 0.025
# The strategy's pause after each chip it lays, and before each press of the
# double control.
CHIP_PAUSE_SECONDS = 0.05
DOUBLE_PAUSE_SECONDS = 0.2
