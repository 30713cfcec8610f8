"""The simulated host: a casino table in virtual or real time, the host's
records, its strategy page, and a command line (python -m simtable).

The host's own modules, as the strategy imports them by name, are stood in
for by simtable.host.Wheelhand (the table's operations and the host's
records) and simtable.host.Live_Graph (the balance chart); importing
simtable.host makes them answer for those names.
"""
