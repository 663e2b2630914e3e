#!/usr/bin/env bash
# The .deb as a Debian packager judges it: cpack makes it, lintian checks it. Any error fails;
# the remaining warnings are printed (the README's packaging notes say why each stays).
#   deb_lintian.sh BUILD_DIR CPACK SCRATCH
set -euo pipefail
build=$1 cpack=$2 scratch=$3

rm -rf "$scratch"
mkdir -p "$scratch"
(cd "$build" && "$cpack" -G DEB -B "$scratch" >/dev/null)
# Run as root, lintian refuses to start unless told this.
lintian --allow-root --fail-on error --display-info "$scratch"/*.deb
echo "lintian: no errors in $(basename "$scratch"/*.deb)"
