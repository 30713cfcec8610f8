# Imported by name while the installer runs: os and sys when it is imported,
# tempfile for each rewritten page file.
hiddenimports = ["os", "sys", "tempfile"]
