# Imported by name while Halvern runs: the host's own two modules when it is
# imported, and the standard modules its functions use (settings: json and
# ast; the play: time, datetime, sys and os; the simulated runs: random and
# operator).
hiddenimports = ["Wheelhand", "Live_Graph", "random", "os", "json", "ast", "time", "datetime", "sys", "operator"]
