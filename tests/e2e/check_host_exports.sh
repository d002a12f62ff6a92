#!/usr/bin/env bash
# Checks that the host executable exports its three GPU hint words by name.
#   check_host_exports.sh <PivoraVm.exe>
set -euo pipefail
exe="$1"
names=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')
bad=0
for name in NvOptimusEnablement AmdPowerXpressRequestHighPerformance RTSSHooksCompatibility; do
  if ! grep -qE "\] $name\$" <<<"$names"; then
    echo "$exe does not export $name"
    bad=1
  fi
done
[ $bad -eq 0 ] && echo "$exe exports the GPU hints by name"
exit $bad
