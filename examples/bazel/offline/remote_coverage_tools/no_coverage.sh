#!/bin/sh
# Offline stand-in for a coverage tool: coverage is not collected on this machine.
echo "no coverage tools on this machine (offline stand-in)" >&2
exit 1
