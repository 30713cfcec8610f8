"""The simulated host: a casino table in virtual or real time, the host's
records, its strategy page, and a command line (python -m simtable).

The host's own modules, as the strategy imports them by name, are installed
as top-level modules beside this package: Wheelhand (the table's operations
and the host's records) and Live_Graph (the balance chart). Their sources
live in host/.
"""
