#!/bin/sh
# The network library's dynamic symbol table: the eleven exports, as functions, and nothing else.
set -eu
library="$1"
expected="T CloseSocket
T ConnectTo
T CreatSocket
T NetGetManufacturerInfo
T NetGetPrinterIP
T NetGetStatus
T NetWrite
T NetWriteClose
T NetWriteOpen
T RecievComm
T SendComm"
actual=$(nm -D --defined-only "$library" | awk '{ print $2, $3 }' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  echo "dynamic symbols of $library:" >&2
  echo "$actual" >&2
  echo "expected:" >&2
  echo "$expected" >&2
  exit 1
fi
