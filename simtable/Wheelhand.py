"""Stand-in for the host application's main module (the casino table).

Importing it has no side effects. The strategy module binds it at import;
tests replace its operations as they need.
"""
