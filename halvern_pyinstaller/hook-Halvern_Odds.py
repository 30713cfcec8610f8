# Imported by name while Halvern_Odds runs: the host's main module, each time
# best_base_unit asks it for the table's chips.
hiddenimports = ["Wheelhand"]
