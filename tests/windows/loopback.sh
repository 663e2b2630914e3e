# Shell helpers of the Windows broker tests, sourced: Windows paths for Wine, free loopback ports,
# and polling with a bound.

windows_path() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }

# A loopback port where nothing answers.
free_port() {
  local candidate
  for _ in $(seq 1 100); do
    candidate=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
      echo "$candidate"
      return
    fi
  done
  echo "no free port found" >&2
  return 1
}

poll() {  # poll SECONDS COMMAND...: true once COMMAND succeeds within SECONDS
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

accepting() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }  # accepting PORT
