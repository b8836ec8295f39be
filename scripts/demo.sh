#!/usr/bin/env bash
# Installs what is missing, builds, makes the demo container and opens it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
mkdir -p demo
if [ ! -f demo/demo.vbk ]; then
  ORVANE_BUILD_CONTAINER=build/tools/orvane-build-container tools/make-demo.sh demo
fi
build/cli/orvane-cli --work-dir demo/work info demo/demo.vbk
build/cli/orvane-cli --work-dir demo/work ls demo/demo.vbk --recursive
