#!/usr/bin/env bash
# Sets up what is missing, builds, and starts Markwise in the sample run folder (sample/temp holds the
# model list, the parallel port addresses and the character test page).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
cd "$top/sample"
exec "$top/build/bin/markwise"
