#!/bin/sh
# Starts the greeting service on 127.0.0.1:8080.
exec python3 "$(dirname "$0")/app.py"
