#!/usr/bin/env bash
# The Windows release with its real client library and OpenSSL DLLs (not the double), under Wine,
# against mosquitto brokers on loopback: mqtt_host.exe loads MQTT.dll laid out as the zip lays it
# out. A plain read to quality 192 and a confirmed write; TLS connects and the one cause line of
# each refused one; a refused port that returns at once; a wrong paho-mqtt3as.dll found first by
# name. Reports itself skipped when the release carries no client library.
#   release_with_client_library.sh BIN_FOLDER WITHOUT_TLS_DLL EMULATOR...
# WITHOUT_TLS_DLL: the same library built without TLS (the copy users load by mistake).
set -euo pipefail
bin=$1 without_tls=$2
shift 2
emulator=("$@")

if [ ! -f "$bin/paho-mqtt3as.dll" ]; then
  echo "Skipped: the release carries no client library (scripts/build-windows.sh was run without"
  echo "MQTTDRV_PAHO_SOURCE), so the suite with the real library did not run."
  exit 77
fi

work=$(mktemp -d)
broker="" old_broker=""
cleanup() {
  # Only the brokers started here, by their ids.
  [ -n "$broker" ] && kill "$broker" 2>/dev/null || true
  [ -n "$old_broker" ] && kill "$old_broker" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ "${failures:-1}" -eq 0 ]; then rm -rf "$work"; else echo "files kept in $work"; fi
}
trap cleanup EXIT

source "$(dirname "$0")/loopback.sh"

# The release as unzipped: MQTT.dll with the library beside it, mqtt_host in its folder.
cp -r "$bin" "$work/release"
app=$work/release

# ---- certificates ----
certs=$work/certs
mkdir -p "$certs"
(
  cd "$certs"
  exec >tools.log 2>&1
  ca() {  # ca NAME: a root CA
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
      -subj "/CN=$1" -keyout "$1.key" -out "$1.crt" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
  }
  issue() {  # issue CA NAME SANS USAGE [DAYS_FROM DAYS_TO]: a certificate signed by CA
    local ext="basicConstraints=critical,CA:FALSE
extendedKeyUsage=$4"
    [ -n "$3" ] && ext="$ext
subjectAltName=$3"
    printf '%s\n' "$ext" >"$2.ext"
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$2" \
      -keyout "$2.key" -out "$2.csr"
    if [ $# -ge 6 ]; then
      # An expired certificate: openssl ca can date it back.
      mkdir -p "$1.db" && : >"$1.db/index" && echo 01 >"$1.db/serial"
      cat >"$1.db/ca.cnf" <<CNF
[ca]
default_ca = local
[local]
database = $1.db/index
serial = $1.db/serial
new_certs_dir = $1.db
default_md = sha256
policy = any
copy_extensions = none
[any]
commonName = supplied
CNF
      openssl ca -batch -config "$1.db/ca.cnf" -cert "$1.crt" -keyfile "$1.key" -in "$2.csr" \
        -out "$2.crt" -startdate "$5" -enddate "$6" -extfile "$2.ext" -notext
    else
      openssl x509 -req -in "$2.csr" -CA "$1.crt" -CAkey "$1.key" -CAcreateserial -days 30 \
        -extfile "$2.ext" -out "$2.crt"
    fi
  }
  ca ca
  ca other-ca
  issue ca good "IP:127.0.0.1,DNS:localhost" serverAuth
  issue ca elsewhere "DNS:other.example" serverAuth
  issue ca expired "IP:127.0.0.1" serverAuth 20200101000000Z 20200131000000Z
  issue ca client "" clientAuth
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
    -subj "/CN=self" -keyout self.key -out self.crt \
    -addext basicConstraints=critical,CA:FALSE -addext "subjectAltName=IP:127.0.0.1"
  # TLS 1.1 needs a cipher suite without SHA-256 signatures: an RSA key.
  openssl req -newkey rsa:2048 -nodes -subj "/CN=old" -keyout old.key -out old.csr
  printf 'basicConstraints=critical,CA:FALSE\nsubjectAltName=IP:127.0.0.1\n' >old.ext
  openssl x509 -req -in old.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 30 \
    -extfile old.ext -out old.crt
) || { echo "certificates not made:"; cat "$certs/tools.log"; exit 1; }

# ---- one broker with a listener per case, and one below the TLS floor ----
plain=$(free_port) good=$(free_port) elsewhere=$(free_port) expired=$(free_port)
wants_client=$(free_port) self=$(free_port) old=$(free_port) refused=$(free_port)

tls_listener() {  # tls_listener PORT CERT [EXTRA...]
  printf 'listener %s 127.0.0.1\ncafile %s/ca.crt\ncertfile %s/%s.crt\nkeyfile %s/%s.key\n' \
    "$1" "$certs" "$certs" "$2" "$certs" "$2"
  shift 2
  for line in "$@"; do printf '%s\n' "$line"; done
}
{
  echo "per_listener_settings false"
  echo "allow_anonymous true"
  echo "log_dest file $work/broker.log"
  echo "log_type all"
  [ "$(id -u)" -ne 0 ] || echo "user root"
  echo "listener $plain 127.0.0.1"
  tls_listener "$good" good
  tls_listener "$elsewhere" elsewhere
  tls_listener "$expired" expired
  tls_listener "$wants_client" good "require_certificate true"
  tls_listener "$self" self
} >"$work/mosquitto.conf"
# TLS 1.1 only: OpenSSL's configuration caps the version for the whole process, so this
# broker is one of its own.
{
  echo "allow_anonymous true"
  [ "$(id -u)" -ne 0 ] || echo "user root"
  tls_listener "$old" old "tls_version tlsv1.1" "ciphers AES128-SHA:AES256-SHA"
} >"$work/mosquitto-old.conf"
cat >"$work/tls11.cnf" <<'CNF'
openssl_conf = init
[init]
ssl_conf = ssl
[ssl]
system_default = tls
[tls]
MinProtocol = TLSv1
MaxProtocol = TLSv1.1
CipherString = DEFAULT@SECLEVEL=0
CNF
mosquitto -c "$work/mosquitto.conf" >"$work/broker.out" 2>&1 &
broker=$!
OPENSSL_CONF=$work/tls11.cnf mosquitto -c "$work/mosquitto-old.conf" >"$work/broker-old.out" 2>&1 &
old_broker=$!

for port in "$self" "$old"; do
  poll 10 accepting "$port" || { echo "mosquitto did not start:"; cat "$work"/broker*.out; exit 1; }
done
mosquitto_pub -h 127.0.0.1 -p "$plain" -q 1 -r -t plant/temp -m 21.5

# ---- cases ----
failures=0
settings() {  # settings FILE MEMBERS: a settings document with AppPath at the certificates
  cat >"$1" <<JSON
{
  "CallOldInterrupt": 0, "EnableIR": 0, "BaudRate": 9600, "Long1": 60, "Long2": 0,
  "ControlRts": 0, "DataBits": 8, "Parity": 0, "Port": 0, "Retries": 3, "StopBits": 1,
  "VerifyCts": 0, "CustomSerialPort": "", "Station": "", "Str1": "wine-release", "Str2": "",
  "RxBufLen": 512, "TimeoutCts": 0, "TimeoutEndRx": 0, "TimeoutRxChar": 0,
  "TimeoutStartRx": 3000, "TxBufLen": 512, "DriverAuthentication": "0",
  "AppPath": "$(windows_path "$certs" | sed 's/\\/\\\\/g')"$2
}
JSON
}
entry() {  # entry PORT SELF_SIGNED VERIFY FILES...: one certificates element for 127.0.0.1
  local port=$1 pinned=$2 verify=$3
  shift 3
  local files="" f
  for f in "$@"; do files="$files${files:+,}\"$f\""; done
  printf '{"host":"127.0.0.1","port":"%s","is_self_signed":"%s","tls_version":""%s,"crt_file_paths":[%s]}' \
    "$port" "$pinned" "${verify:+,\"verify_host_name\":\"$verify\"}" "$files"
}
run_host() {  # run_host NAME SETTINGS_MEMBERS STATION CYCLES [OPTIONS...]: output in $work/NAME.txt
  local name=$1 members=$2 station=$3 cycles=$4
  shift 4
  settings "$work/$name.json" "$members"
  (cd "$app/mqtt_host" && "${emulator[@]}" ./mqtt_host.exe --settings "$(windows_path "$work/$name.json")" \
     --station "$station" --header plant/ --cycles "$cycles" --interval-ms 250 \
     --client-id "wine-$name" "$@" temp) >"$work/$name.out" 2>&1 || true
  tr -d '\r' <"$work/$name.out" >"$work/$name.txt"
}
check() {  # check NAME WHAT TEXT
  if grep -qF -- "$3" "$work/$1.txt"; then
    echo "ok: $1: $2"
  else
    echo "FAILED: $1: $2 (\"$3\" not in its output:)"
    sed 's/^/    /' "$work/$1.txt"
    failures=$((failures + 1))
  fi
}
reads_192() { check "$1" "reads with quality 192" '"21.5"  quality 192 good'; }
cause() {  # cause NAME TEXT: the connect failed and one line names TEXT
  check "$1" "connect failed" "log: Error. Failed to connect with the Broker."
  check "$1" "cause: $2" "$2"
  local count
  count=$(grep -cF -- "$2" "$work/$1.txt" || true)
  if [ "$count" -gt 1 ]; then
    echo "FAILED: $1: the cause line came $count times"
    failures=$((failures + 1))
  fi
}

ca='"ca_file_path":"ca.crt"'
run_host plain "" "127.0.0.1:$plain" 12 --write cmd=42
reads_192 plain
check plain "write confirmed" 'write cmd = "42": accepted, status 0 (success), confirmed by the broker'

run_host tls_good ",$ca" "ssl://127.0.0.1:$good" 12
reads_192 tls_good
run_host tls_by_name ",$ca" "ssl://localhost:$good" 12
reads_192 tls_by_name
run_host name_check ",$ca" "ssl://localhost:$elsewhere" 2
cause name_check "the broker's certificate does not name \"localhost\""
run_host name_check_off ",$ca,\"verify_host_name\":\"0\"" "ssl://localhost:$elsewhere" 12
reads_192 name_check_off
run_host name_check_entry_off ",$ca,\"certificates\":[$(entry "$elsewhere" false false)]" \
  "ssl://127.0.0.1:$elsewhere" 12
reads_192 name_check_entry_off
run_host client_certificate ",$ca,\"certificates\":[$(entry "$wants_client" false "" client.crt client.key)]" \
  "ssl://127.0.0.1:$wants_client" 12
reads_192 client_certificate
run_host no_client_certificate ",$ca" "ssl://127.0.0.1:$wants_client" 2
cause no_client_certificate "client certificate"
run_host pinned ",\"ca_file_path\":\"other-ca.crt\",\"certificates\":[$(entry "$self" true "" self.crt)]" \
  "ssl://127.0.0.1:$self" 12
reads_192 pinned
run_host self_signed_unpinned ",$ca" "ssl://127.0.0.1:$self" 2
cause self_signed_unpinned "self-signed"
run_host wrong_ca ",\"ca_file_path\":\"other-ca.crt\"" "ssl://127.0.0.1:$good" 2
cause wrong_ca "is not trusted by the CA file"
run_host expired ",$ca" "ssl://127.0.0.1:$expired" 2
cause expired "has expired"
run_host tls_floor ",$ca" "ssl://127.0.0.1:$old" 2
cause tls_floor "offers no TLS version this connection allows"
run_host not_tls ",$ca" "ssl://127.0.0.1:$plain" 2
cause not_tls "not a TLS port"

# A refused port ends the read start at once, not after TimeoutStartRx (3000 ms).
run_host refused "" "127.0.0.1:$refused" 1
cause refused "nothing listens on port $refused"
held=$(sed -n 's/.*read start failed, status 4.*, after \([0-9]*\) ms.*/\1/p' "$work/refused.txt" | head -1)
if [ -n "$held" ] && [ "$held" -lt 500 ]; then
  echo "ok: refused: the read start returned after $held ms"
else
  echo "FAILED: refused: the read start held the host for ${held:-?} ms (limit 500)"
  failures=$((failures + 1))
fi

# Another program's copy of the library, found first by name (in the host program's folder):
# here OpenSSL's libcrypto under the library's name, a 32-bit DLL without its entry points.
cp "$app/libcrypto-3.dll" "$app/mqtt_host/paho-mqtt3as.dll"
run_host wrong_library_first "" "127.0.0.1:$plain" 12
rm -f "$app/mqtt_host/paho-mqtt3as.dll"
check wrong_library_first "opened" "opened, status 0 (success)"
reads_192 wrong_library_first

# The library without TLS found first by name: an ssl:// station still connects, through the copy
# beside the driver.
if [ -f "$without_tls" ]; then
  cp "$without_tls" "$app/mqtt_host/paho-mqtt3as.dll"
  run_host without_tls_first ",$ca" "ssl://127.0.0.1:$good" 12
  rm -f "$app/mqtt_host/paho-mqtt3as.dll"
  reads_192 without_tls_first
else
  echo "FAILED: no library without TLS at $without_tls"
  failures=$((failures + 1))
fi

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
