#!/bin/sh
# Starts the greeting service on 127.0.0.1, port $PORT (8080 by default).
exec python3 "$(dirname "$0")/app.py"
