#!/bin/sh
# The real program starts in the sample run folder and keeps running: no start-up error ended it.
# usage: program_starts.sh MARKWISE SAMPLE_FOLDER
cd "$2" || exit 1
QT_QPA_PLATFORM=offscreen timeout 3 "$1"
status=$?
if [ "$status" -ne 124 ]; then
  echo "markwise ended by itself within 3 s (exit $status)" >&2
  exit 1
fi
echo "markwise was still running after 3 s"
