#!/usr/bin/env bash
# A host developer's view: from an installed tree alone (no source folder on any include path),
# a C host compiled with pkg-config's flags and a C++ host built with find_package(MqttDriver),
# each loading the installed plug-in by path with the host stand-ins as its host services.
#   host_against_installed_files.sh BUILD_DIR SCRATCH PROGRAMS_DIR
set -euo pipefail
build=$1 scratch=$2 programs=$3

rm -rf "$scratch"
mkdir -p "$scratch"
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name mqtt-driver.pc)")
cflags=$(pkg-config --cflags mqtt-driver)
driver=$(pkg-config --variable=driver mqtt-driver)
[ -f "$driver" ] || { echo "pkg-config's driver $driver does not exist"; exit 1; }
standins=$(dirname "$(find "$prefix" -name libTarnel.so)")

# Both languages, with the strictest usual warnings: a header that needs a C++ type in C, or a
# GNU extension, fails here.
for standard in c11 c17; do
  gcc -std=$standard -Wall -Wextra -Wpedantic -Werror $cflags \
    "$programs/c_host.c" -o "$scratch/c_host_$standard" -ldl
done
for standard in c++11 c++17; do
  g++ -std=$standard -Wall -Wextra -Wpedantic -Werror $cflags -fsyntax-only -x c++ - <<'CPP'
#include "mqtt_driver/host_services_abi.h"
#include "mqtt_driver/udrv.h"
#include "mqtt_driver/udrv_entry_points.h"
int main() { return UDRV_ITEM_RECORD_SIZE == udrv::kItemRecordSize ? 0 : 1; }
CPP
done
LD_LIBRARY_PATH="$standins" "$scratch/c_host_c11" "$driver"

cmake -S "$programs" -B "$scratch/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/cmake-host" >/dev/null
LD_LIBRARY_PATH="$standins" "$scratch/cmake-host/cpp_host"
echo "ok: a C host (pkg-config) and a C++ host (find_package) against $prefix"
