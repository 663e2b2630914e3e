#!/usr/bin/env bash
# The Linux release as a user gets it: cmake --install into a scratch prefix, and the .deb and the
# .tar.gz that cpack makes, each unpacked into a scratch folder. From each, mqtt_host finds the
# installed driver and opens it (the system's client library bound), and mqtt_credentials runs;
# the .deb names its dependency on the client library. Prints the packages' file lists.
#   linux_package.sh BUILD_DIR CPACK SCRATCH
set -euo pipefail
build=$1 cpack=$2 scratch=$3

rm -rf "$scratch"
mkdir -p "$scratch"

# Runs the installed tools under a root folder; fails unless the driver opens from there.
check_tree() {
  local root=$1 host credentials output
  host=$(find "$root" -path '*/bin/mqtt_host' -type f | head -n1)
  credentials=$(find "$root" -path '*/bin/mqtt_credentials' -type f | head -n1)
  [ -x "$host" ] || { echo "no bin/mqtt_host under $root"; exit 1; }
  [ -x "$credentials" ] || { echo "no bin/mqtt_credentials under $root"; exit 1; }
  # Nothing listens on port 1: the open is what counts.
  output=$("$host" --station 127.0.0.1:1 --cycles 1 --timeout-ms 100 a 2>&1 || true)
  if ! grep -q "opened, status 0 (success)" <<<"$output"; then
    echo "mqtt_host under $root did not open the driver:"; echo "$output"; exit 1
  fi
  grep -q "^driver $root" <<<"$output" || {
    echo "mqtt_host under $root took a driver from elsewhere:"; echo "$output"; exit 1; }
  "$credentials" --help >/dev/null
  for file in include/mqtt_driver/udrv.h share/doc/mqtt-driver/README.md; do
    [ -n "$(find "$root" -path "*/$file")" ] || { echo "$file missing under $root"; exit 1; }
  done
  echo "ok: $root"
}

cmake --install "$build" --prefix "$scratch/install" >/dev/null
check_tree "$scratch/install"

(cd "$build" && "$cpack" -G "DEB;TGZ" -B "$scratch/packages" >/dev/null)
deb=$(ls "$scratch"/packages/*.deb)
tgz=$(ls "$scratch"/packages/*.tar.gz)
depends=$(dpkg-deb -f "$deb" Depends)
grep -q "libpaho-mqtt1.3" <<<"$depends" || { echo "the .deb depends on: $depends"; exit 1; }

mkdir -p "$scratch/deb" "$scratch/tgz"
dpkg-deb -x "$deb" "$scratch/deb"
check_tree "$scratch/deb"
tar -xzf "$tgz" -C "$scratch/tgz"
check_tree "$scratch/tgz"

echo "$(basename "$deb") (Depends: $depends):"
dpkg-deb -c "$deb" | awk '{print "  " $6}'
echo "$(basename "$tgz"):"
tar -tzf "$tgz" | sed 's/^/  /'
