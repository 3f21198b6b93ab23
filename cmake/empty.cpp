// Keeps a library that is still being filled non-empty.
