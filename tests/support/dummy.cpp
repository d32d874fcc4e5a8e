// Keeps the support library from ever being empty.
