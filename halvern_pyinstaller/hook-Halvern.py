# Imported by name while Halvern runs: the host's own two modules and random,
# os and json when it is imported; time and datetime at the start of a play,
# ast for each settings form read.
hiddenimports = ["Wheelhand", "Live_Graph", "random", "os", "json", "time", "datetime", "ast"]
