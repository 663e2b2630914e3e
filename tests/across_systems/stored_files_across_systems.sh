#!/usr/bin/env bash
# A project's credentials stored by one system's mqtt_credentials and looked up by the other
# system's driver code.
#   stored_files_across_systems.sh LINUX_TOOL LINUX_LOOKUP WINDOWS_TOOL WINDOWS_LOOKUP EMULATOR...
# Without a pass phrase the values are protected by the fixed configuration key alone and read
# the same on both systems. A pass phrase's key is sealed by the writing system's data protection,
# which the other system cannot open: there the station is found, its values are not.
set -euo pipefail
linux_tool=$1 linux_lookup=$2 windows_tool=$3 windows_lookup=$4
shift 4
emulator=("$@")

if [ ! -x "$linux_tool" ] || [ ! -x "$linux_lookup" ]; then
  echo "Skipped: no Linux build with $linux_tool and $linux_lookup (run scripts/build.sh first)."
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The Linux tool keeps its data-protection keys below HOME: a fresh account for this test.
export HOME=$work/home XDG_DATA_HOME=$work/home/data
mkdir -p "$HOME"

# Wine's drive Z: is the Unix root.
windows_path() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }

failures=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    printf '  expected: %q\n  actual:   %q\n' "$2" "$3"
    failures=$((failures + 1))
  fi
}

# store SYSTEM PROJECT STATION USER PASSWORD [pass phrase]
store() {
  local system=$1 project=$2 station=$3 user=$4 password=$5
  mkdir -p "$project"
  printf '%s\n' "$password" >"$work/input"
  if [ "$system" == linux ]; then
    if [ $# -ge 6 ]; then
      printf '%s\n' "$6" >"$work/phrase"
      "$linux_tool" passphrase --project "$project" <"$work/phrase" >/dev/null
    fi
    "$linux_tool" set --project "$project" --station "$station" --user "$user" \
      <"$work/input" >/dev/null
  else
    if [ $# -ge 6 ]; then
      printf '%s\n' "$6" >"$work/phrase"
      "${emulator[@]}" "$windows_tool" passphrase --project "$(windows_path "$project")" \
        <"$work/phrase" >/dev/null
    fi
    "${emulator[@]}" "$windows_tool" set --project "$(windows_path "$project")" \
      --station "$station" --user "$user" <"$work/input" >/dev/null
  fi
}

# lookup SYSTEM PROJECT STATION: what that system's driver code finds, lines without CR.
lookup() {
  local system=$1 project=$2 station=$3
  if [ "$system" == linux ]; then
    "$linux_lookup" "$project" "$station" || true
  else
    "${emulator[@]}" "$windows_lookup" "$(windows_path "$project")" "$station" | tr -d '\r' || true
  fi
}

# Values travel as UTF-8 on standard input and are stored as UTF-16: a character beyond ASCII
# shows that both systems agree on the bytes.
password='pa|ss w'$'\xc3\xb6''rd'
found=$'user=operator\npassword='"$password"
unreadable=$'user=<INVALID_DATA_PROTECTION>\npassword=<INVALID_DATA_PROTECTION>'

for writer in linux windows; do
  reader=$([ "$writer" == linux ] && echo windows || echo linux)

  project=$work/$writer-plain
  store "$writer" "$project" broker:1883 operator "$password"
  check "$writer writes, $writer reads (no pass phrase)" "$found" "$(lookup "$writer" "$project" broker:1883)"
  check "$writer writes, $reader reads (no pass phrase)" "$found" "$(lookup "$reader" "$project" broker:1883)"
  check "$reader finds no other station" "not found" "$(lookup "$reader" "$project" other:1883)"

  project=$work/$writer-sealed
  store "$writer" "$project" broker:1883 operator "$password" "a pass phrase"
  check "$writer writes, $writer reads (pass phrase)" "$found" "$(lookup "$writer" "$project" broker:1883)"
  check "$writer writes, $reader reads (pass phrase sealed by $writer)" "$unreadable" \
    "$(lookup "$reader" "$project" broker:1883)"
done

[ "$failures" -eq 0 ]
