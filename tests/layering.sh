#!/usr/bin/env bash
# Fails when a folder includes a folder above it, or one beside it that it
# does not build on:  app -> mainwin -> browser, loading, settings -> serial;
# the file browser and search (browser) build on nothing of the program; the
# command line (cli) stands beside the window, on the same engine.
# tools/hc11sim and firmware share nothing with the program.
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
declare -A allowed=(
  [app]="app mainwin browser loading settings serial"
  [cli]="cli loading settings serial"
  [mainwin]="mainwin browser loading settings serial"
  [browser]="browser"
  [loading]="loading serial"
  [settings]="settings serial"
  [serial]="serial"
  [tools/hc11sim]="tools/hc11sim"
)
status=0
for folder in "${!allowed[@]}"; do
  while IFS= read -r line; do
    file=${line%%:*}
    included=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${line#*:}")
    case $included in
      */*) ;;
      *) continue ;; # generated headers (ui_*.h) and files beside it
    esac
    ok=no
    for dep in ${allowed[$folder]}; do
      [[ $included == "$dep"/* ]] && ok=yes
    done
    if [[ $ok == no ]]; then
      echo "$file includes $included: $folder may only use ${allowed[$folder]}"
      status=1
    fi
  done < <(cd "$top" && grep -rn --include='*.cpp' --include='*.h' '^#include "' "$folder" || true)
done
[[ $status == 0 ]] && echo "layers: every include points down"
exit $status
