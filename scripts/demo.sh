#!/usr/bin/env bash
# Installs what is missing, builds, makes the demo container and starts the
# main window on it. Without a display it
# says so and shows the demo through orvane-cli instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
mkdir -p demo
if [ ! -f demo/demo.vbk ]; then
  ORVANE_BUILD_CONTAINER=build/tools/orvane-build-container tools/make-demo.sh demo
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting orvane on demo/demo.vbk (File > Open Veeam Backup File opens others)."
  cd demo
  USERPROFILE="$PWD" exec ../build/app/orvane demo.vbk
fi
echo "No display is available (DISPLAY is not set), so the window cannot start."
echo "This is the demo container as orvane-cli shows it:"
build/cli/orvane-cli --work-dir demo/work info demo/demo.vbk
build/cli/orvane-cli --work-dir demo/work ls demo/demo.vbk --recursive
