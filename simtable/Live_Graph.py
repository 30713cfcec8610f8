"""Stand-in for the host application's live balance chart module."""
