#!/usr/bin/env bash
echo "The window is not built yet." >&2
exit 1
