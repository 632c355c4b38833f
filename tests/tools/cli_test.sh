#!/usr/bin/env bash
# End-to-end run of the zorvane tool as an integrator would use it: test keys,
# signed documents of all four kinds, the verifying commands, misuse, decode
# and the key-set lint.
# usage: cli_test.sh [RUNNER...] PATH_TO_ZORVANE
#   RUNNER: the command that runs the tool, for one built for another system
#   (wine for zorvane.exe)
set -euo pipefail

(($# >= 1)) || {
  echo "usage: cli_test.sh [RUNNER...] PATH_TO_ZORVANE" >&2
  exit 2
}
zv=("$@")
# Windows keeps no POSIX modes: the mode checks hold elsewhere only.
windows=0
[[ ${zv[-1]} == *.exe ]] && windows=1

# private_mode FILE: a key file must be the owner's alone. Under wine the mode
# is wine's picture of the file's access list, which shows the owner's and the
# group's entries alike: there, only others must have no access.
private_mode() {
  local mode
  mode=$(stat -c %a "$1")
  if ((windows)); then
    [[ $mode == *0 ]] || fail "$1 has mode $mode: others may read it"
  else
    [[ $mode == 600 ]] || fail "$1 has mode $mode, wanted 600"
  fi
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs the tool; leaves the exit status in $rc, stdout in $out, stderr in $err.
run() {
  rc=0
  "${zv[@]}" "$@" >"$tmp/out" 2>"$tmp/err" || rc=$?
  out=$(cat "$tmp/out")
  err=$(cat "$tmp/err")
}

# expect STATUS EXPECTED_STDOUT ARGS...; an empty EXPECTED_STDOUT is not compared.
expect() {
  local status=$1 want=$2
  shift 2
  run "$@"
  [[ $rc == "$status" ]] || fail "zorvane $* exited $rc, wanted $status (stderr: $err)"
  [[ -z $want || $out == "$want" ]] || fail "zorvane $* printed '$out', wanted '$want'"
}

# expect_err STATUS STDERR_FRAGMENT ARGS...
expect_err() {
  local status=$1 fragment=$2
  shift 2
  run "$@"
  [[ $rc == "$status" ]] || fail "zorvane $* exited $rc, wanted $status"
  [[ $err == *"$fragment"* ]] || fail "zorvane $* wrote '$err' on stderr, wanted '$fragment' in it"
}

b64url_hex() {
  # shellcheck disable=SC2001
  printf '%b' "$(sed 's/../\\x&/g' <<<"$1")" | base64 -w0 | tr '+/' '-_' | tr -d '='
}

# --- help ---------------------------------------------------------------------
for args in "help" "--help" "help sign" "sign --help" "policy-apply --help" "check-keys -h"; do
  # shellcheck disable=SC2086
  run $args
  [[ $rc == 0 && $out == usage:* ]] || fail "zorvane $args: exit $rc, stdout '${out:0:40}'"
done

# --- keys -----------------------------------------------------------------------
declare -A public
for id in P1 R1 U1; do
  expect 0 "" keygen --id "$id" --private "$tmp/$id.key"
  public[$id]=$out
  [[ $out =~ ^\{\"id\":\"$id\",\"public\":\"[A-Za-z0-9_-]{43}\"\}$ ]] || fail "keygen printed '$out'"
  private_mode "$tmp/$id.key"
  seed=$(sed -n 's/.*"private":"\([^"]*\)".*/\1/p' "$tmp/$id.key")
  [[ ${#seed} == 43 ]] || fail "$id.key holds no 32-byte seed: $(cat "$tmp/$id.key")"
  [[ $out != *"$seed"* && $err != *"$seed"* ]] || fail "keygen printed the private seed of $id"
done
cp "$tmp/P1.key" "$tmp/P1.copy"
expect_err 2 "already exists" keygen --id P1 --private "$tmp/P1.key"
cmp -s "$tmp/P1.key" "$tmp/P1.copy" || fail "keygen overwrote an existing key file"
expect_err 2 "never goes to standard output" keygen --id P1 --private -
expect 2 "" keygen --id X --private "$tmp/no-such-dir/x.key"

keys="$tmp/keys.json"
echo "{\"policy_keys\":[${public[P1]}],\"release_keys\":[${public[R1]}],\"update_keys\":[${public[U1]}]}" >"$keys"

# --- signing ------------------------------------------------------------------------
cat >"$tmp/policy.json" <<'EOF'
{"type":"device_policy","v":1,"device_id":"dev-1","installation_id":"inst-1","policy_seq":1,"categories":["gambling"]}
EOF
cat >"$tmp/attestation.json" <<'EOF'
{"type":"time_attestation","v":1,"device_id":"dev-1","nonce":"n-5821",
 "server_time":"2026-12-22T14:30:00.250+01:00","policy_seq":3,"commitment_id":"c-1","commitment_status":"released"}
EOF
printf '%s' '{"type":"global_release","v":1,"effective_at":"2026-03-01T00:00:00Z","minimum_client_version":7}' \
  >"$tmp/release.json"
cat >"$tmp/update.json" <<'EOF'
{"type":"client_update","v":1,"builds":{"linux-x86_64":{"build":420,"name":"4.2.0",
 "url":"https://updates.example/4.2.0.tar.gz",
 "sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08","size":1048576,"rollout":50}}}
EOF
for doc in policy:P1 attestation:P1 release:R1 update:U1; do
  name=${doc%%:*} key=${doc##*:}
  expect 0 "" sign --private "$tmp/$key.key" --payload "$tmp/$name.json"
  echo "$out" >"$tmp/$name.env"
  [[ $out == '{"alg":"Ed25519","key_id":"'$key'","payload_b64":"'* ]] || fail "sign printed '$out'"
done
# The payload may come from standard input too.
run sign --private "$tmp/R1.key" --payload - <"$tmp/release.json"
[[ $rc == 0 && $out == "$(cat "$tmp/release.env")" ]] || fail "sign from standard input gave '$out'"
printf 'not a key\n' >"$tmp/bad.key"
expect_err 2 "is not a key file" sign --private "$tmp/bad.key" --payload "$tmp/policy.json"
# A key file whose public half belongs to another key would sign under a key nobody pinned.
sed "s/\"public\":\"[^\"]*\"/$(sed 's/.*\("public":"[^"]*"\).*/\1/' "$tmp/R1.key")/" "$tmp/P1.key" >"$tmp/mixed.key"
expect_err 2 "does not belong" sign --private "$tmp/mixed.key" --payload "$tmp/policy.json"

# --- verifying commands -------------------------------------------------------------
echo '{"device_id":"dev-1","installation_id":"inst-1"}' >"$tmp/state.json"
expect 0 "" policy-apply --state "$tmp/state.json" --envelope "$tmp/policy.env" --keys "$keys"
[[ $out == '{"ok":true,"outcome":"applied","state":{'*'"highest_policy_seq":1,'* ]] ||
  fail "policy-apply printed '$out'"
# The host stores "state" and passes it back; the same policy again is a replay.
state=${out#*\"state\":}
state=${state%\}}
run policy-apply --state - --envelope "$tmp/policy.env" --keys "$keys" <<<"$state"
[[ $rc == 0 && $out == '{"ok":true,"outcome":"ignored",'* ]] || fail "replay: exit $rc, '$out'"
other_device='{"device_id":"dev-2","installation_id":"inst-1"}'
expect 1 '{"error":"device_mismatch","ok":false}' \
  policy-apply --state - --envelope "$tmp/policy.env" --keys "$keys" <<<"$other_device"

released='{"effective_at":"2026-03-01T00:00:00Z","key_id":"R1","minimum_client_version":7,"ok":true,'
expect 0 "$released\"reason\":\"service_shutdown\"}" \
  release-verify --envelope "$tmp/release.env" --keys "$keys" --now 2026-12-22T12:00:00Z --client-version 7
expect 1 '{"error":"client_too_old","minimum_client_version":7,"ok":false}' \
  release-verify --envelope "$tmp/release.env" --keys "$keys" --now 2026-12-22T12:00:00Z --client-version 6
expect 1 '{"effective_at":"2026-03-01T00:00:00Z","error":"not_effective_until","ok":false}' \
  release-verify --envelope "$tmp/release.env" --keys "$keys" --now 2026-02-01T00:00:00Z --client-version=4294967295
expect 1 '{"error":"invalid_now","ok":false}' \
  release-verify --envelope "$tmp/release.env" --keys "$keys" --now yesterday --client-version 7
# Signed with a release key, so the policy list does not know it.
expect 1 '{"error":"unknown_key","ok":false}' \
  attestation-verify --envelope "$tmp/release.env" --keys "$keys" --device-id dev-1 --nonce n-5821

expect 0 "" update-verify --envelope "$tmp/update.env" --keys "$keys" --platform linux-x86_64 \
  --current-build 410 --rollout-bucket 7
[[ $out == '{"build":420,"key_id":"U1","name":"4.2.0","ok":true,"platform":"linux-x86_64",'* ]] ||
  fail "update-verify printed '$out'"
expect 1 '{"error":"not_in_rollout","ok":false}' update-verify --envelope "$tmp/update.env" --keys "$keys" \
  --platform linux-x86_64 --current-build -9223372036854775808 --rollout-bucket 73
expect 1 '{"build":420,"error":"not_newer","ok":false}' update-verify --envelope - --keys "$keys" \
  --platform linux-x86_64 --current-build 420 --rollout-bucket 7 <"$tmp/update.env"

attested='{"commitment_id":"c-1","commitment_status":"released","ok":true,"policy_seq":3,'
expect 0 "$attested\"server_time\":\"2026-12-22T13:30:00Z\"}" \
  attestation-verify --envelope "$tmp/attestation.env" --keys "$keys" --device-id dev-1 --nonce n-5821
expect 1 '{"error":"nonce_mismatch","ok":false}' \
  attestation-verify --envelope "$tmp/attestation.env" --keys "$keys" --device-id dev-1 --nonce n-0000
expect 1 '{"error":"invalid_keys","ok":false}' attestation-verify --envelope "$tmp/attestation.env" --keys - \
  --device-id dev-1 --nonce n-5821 <<<'{"policy_keys":null}'

# --- misuse: exit 2 and nothing on stdout ------------------------------------------------
# shellcheck disable=SC2034  # both are expanded by the eval below
rel=(release-verify --envelope "$tmp/release.env" --keys "$keys" --now 2026-12-22T12:00:00Z)
# shellcheck disable=SC2034
upd=(update-verify --envelope "$tmp/update.env" --keys "$keys" --platform linux-x86_64 --rollout-bucket 7)
while IFS= read -r row; do
  eval "args=($row)"
  expect 2 "" "${args[@]}"
  [[ -z $out ]] || fail "zorvane $row printed '$out' on misuse"
  [[ -n $err ]] || fail "zorvane $row said nothing on stderr"
done <<'EOF'
frobnicate
release-verify
"${rel[@]}"
"${rel[@]}" --client-version
"${rel[@]}" --client-version 7 --client-version 7
"${rel[@]}" --client-version 7 --colour
"${rel[@]}" --client-version 7 stray
"${rel[@]}" --client-version -1
"${rel[@]}" --client-version 4294967296
"${rel[@]}" --client-version 7x
"${rel[@]}" --client-version ""
"${rel[@]}" --client-version " 7"
"${rel[@]}" --client-version +7
"${rel[@]}" --client-version 0x10
"${upd[@]}" --current-build 9223372036854775808
"${upd[@]}" --current-build -9223372036854775809
"${upd[@]}" --current-build 1.5
attestation-verify --envelope - --keys - --device-id dev-1 --nonce n-5821
help no-such-command
EOF
expect_err 2 "zorvane: cannot read $tmp/missing.json: No such file or directory" \
  release-verify --envelope "$tmp/missing.json" --keys "$keys" --now 2026-12-22T12:00:00Z --client-version 7
expect_err 2 "zorvane: cannot read $tmp: Is a directory" \
  policy-apply --state "$tmp/state.json" --envelope "$tmp/policy.env" --keys "$tmp"
printf '{}\0{}' >"$tmp/zero-byte.json"
expect_err 2 "NUL byte" attestation-verify --envelope "$tmp/attestation.env" --keys "$tmp/zero-byte.json" \
  --device-id dev-1 --nonce n-5821
[[ -z $out ]] || fail "a NUL byte in the keys still reached the library: '$out'"

# --- decode -----------------------------------------------------------------------
for name in policy attestation release update; do
  run decode --envelope "$tmp/$name.env"
  [[ $rc == 0 ]] || fail "decode of $name.env exited $rc"
  cmp -s "$tmp/out" "$tmp/$name.json" || fail "decode of $name.env did not give back the payload bytes"
done
expect_err 0 '"R1"' decode --envelope "$tmp/release.env"
b64=$(printf 'hello' | base64 | tr '+/' '-_')  # padded on purpose: decoding accepts "="
expect 0 hello decode --envelope - <<<"{\"payload_b64\":\"$b64\"}"
expect 1 "" decode --envelope - <<<'{"payload_b64":"a+b/"}'
expect 1 "" decode --envelope - <<<'{"key_id":"K1"}'
expect 1 "" decode --envelope - <<<'[1,2'
expect 2 "" decode --envelope "$tmp/missing.json"

# --- check-keys ------------------------------------------------------------------------
expect 0 "no findings" check-keys --keys "$keys"
identity=$(b64url_hex 0100000000000000000000000000000000000000000000000000000000000000)
# y = p, which the library takes as y = 0: a point of order 4 in a non-canonical encoding.
order4=$(b64url_hex edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f)
order8=$(b64url_hex c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a)
short=$(head -c 31 /dev/zero | base64 -w0 | tr '+/' '-_' | tr -d '=')
p1=${public[P1]#*\"public\":\"}
p1=${p1%\"\}}
# y = 2 has no x on the curve.
off_curve=$(b64url_hex 0200000000000000000000000000000000000000000000000000000000000000)
cat >"$tmp/lint.json" <<EOF
[[{"id":"P1","public":"$p1"},["zero","$identity","retired"],{"id":"P1","public":"$p1","state":"active"}],
 [["R9","$short"],["R8","${p1:0:42}+"],["R7","$off_curve"]],
 [["U9","$order4"],["U8","$order8"]]]
EOF
run check-keys --keys "$tmp/lint.json"
[[ $rc == 1 ]] || fail "check-keys with findings exited $rc"
want=(
  'policy_keys[1] "zero": public key is a small-order point'
  'policy_keys[2] "P1": id already pinned at policy_keys[0], so this entry is never used'
  'release_keys[0] "R9": public key is 31 bytes, not 32'
  'release_keys[1] "R8": public key is not valid base64url'
  'release_keys[2] "R7": public key is not a point of the curve'
  'update_keys[0] "U9": public key is a small-order point'
  'update_keys[1] "U8": public key is a small-order point'
)
for line in "${want[@]}"; do
  grep -qF -- "$line" "$tmp/out" || fail "check-keys did not report: $line"
done
[[ $(wc -l <"$tmp/out") == "${#want[@]}" ]] || fail "check-keys reported more than expected: $out"
expect_err 2 "not a pinned key set" check-keys --keys - <<<'{"policy_keys":[],"policy_keys":[]}'
# Empty families, and a set with no key at all.
none='the set holds no key at all: every signed document is answered "unknown_key"'
while IFS='|' read -r set want; do
  run check-keys --keys - <<<"$set"
  [[ $rc == 1 && $out == "$want" ]] || fail "check-keys $set: exit $rc, '$out', wanted '$want'"
done <<ROWS
{}|$none
[[],[],[]]|$none
{"policy_keys":[],"update_keys":[]}|$none
{"release_keys":[${public[R1]}],"update_keys":[${public[U1]}]}|policy_keys is empty (or left out): every policy and time attestation is answered "unknown_key"
[[${public[P1]}],[],[${public[U1]}]]|release_keys is empty (or left out): every release certificate is answered "unknown_key"
{"policy_keys":[${public[P1]}],"release_keys":[${public[R1]}]}|update_keys is empty (or left out): every update manifest is answered "unknown_key"
ROWS
expect 2 "" check-keys --keys - <<<'[[],[],[],[]]'

# --- version, man page and completion --------------------------------------------------
tools_dir="$(cd "$(dirname "$0")/../../tools" && pwd)"
man_version=$(sed -n 's/^\.TH ZORVANE 1 "[^"]*" "zorvane \([^"]*\)".*/\1/p' "$tools_dir/zorvane.1")
expect 0 "zorvane $man_version" --version
expect 0 "zorvane $man_version" version
expect 2 "" version extra
# Every command the tool lists is described in the man page and completed,
# with every option its --help shows.
# shellcheck source=/dev/null
source "$tools_dir/zorvane.bash"
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zorvane
  echo "${COMPREPLY[*]}"
}
run help
commands="$(sed -n 's/^  \([a-z-]*\)  .*/\1/p' <<<"$out") help"
[[ $(wc -w <<<"$commands") == 10 ]] || fail "help listed only: $commands"
top=" $(complete_words zorvane '') "
for command in $commands; do
  [[ $top == *" $command "* ]] || fail "completion does not offer the command $command"
  grep -Eq "^\.B[IR]? \"?$command( |\"|$)" "$tools_dir/zorvane.1" ||
    fail "the man page does not describe $command"
  [[ $command == help || $command == version ]] && continue
  run "$command" --help
  offered=" $(complete_words zorvane "$command" --) "
  # shellcheck disable=SC2013  # one option name per word
  for option in $(grep -o -- '^  --[a-z-]*' <<<"$out"); do
    [[ $offered == *" $option "* ]] || fail "completion of $command does not offer $option"
    grep -qF -- "${option//-/\\-}" "$tools_dir/zorvane.1" || fail "the man page does not mention $command $option"
  done
done
[[ $(complete_words zorvane keygen --format '') == "json pem" ]] || fail "completion of --format"

# --- PKCS#8 PEM keys ----------------------------------------------------------------------
der_public() { openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | base64 -w0 | tr '+/' '-_' | tr -d '='; }
if command -v openssl >/dev/null; then
  openssl genpkey -algorithm ed25519 -out "$tmp/ossl.pem" 2>/dev/null
  ossl_public=$(der_public "$tmp/ossl.pem")
  expect 0 "{\"id\":\"R5\",\"public\":\"$ossl_public\"}" keygen --id R5 --from "$tmp/ossl.pem"
  expect 0 "" keygen --id R6 --private "$tmp/R6.pem" --format pem
  r6_entry=$out
  [[ $(head -1 "$tmp/R6.pem") == "-----BEGIN PRIVATE KEY-----" ]] || fail "keygen --format pem wrote $(head -1 "$tmp/R6.pem")"
  private_mode "$tmp/R6.pem"
  [[ $r6_entry == "{\"id\":\"R6\",\"public\":\"$(der_public "$tmp/R6.pem")\"}" ]] ||
    fail "keygen --format pem printed $r6_entry, openssl reads another public key"
  expect 0 "$r6_entry" keygen --id R6 --from "$tmp/R6.pem"
  expect 0 "${public[R1]}" keygen --id R1 --from "$tmp/R1.key"
  pem_keys="$tmp/pem-keys.json"
  echo "{\"release_keys\":[{\"id\":\"R5\",\"public\":\"$ossl_public\"},$r6_entry]}" >"$pem_keys"
  for key in R5:ossl.pem R6:R6.pem; do
    expect 0 "" sign --private "$tmp/${key#*:}" --id "${key%%:*}" --payload "$tmp/release.json"
    echo "$out" >"$tmp/pem.env"
    expect 0 "" release-verify --envelope "$tmp/pem.env" --keys "$pem_keys" --now 2026-12-22T12:00:00Z \
      --client-version 7
    [[ $out == *"\"key_id\":\"${key%%:*}\""* ]] || fail "an envelope signed with ${key#*:} verified as '$out'"
  done
  openssl genpkey -algorithm ed25519 -aes-256-cbc -pass pass:secret -out "$tmp/encrypted.pem" 2>/dev/null
  openssl genpkey -algorithm x25519 -out "$tmp/x25519.pem" 2>/dev/null
  while IFS='|' read -r fragment row; do
    eval "args=($row)"
    run "${args[@]}" </dev/null
    [[ $rc == 2 && -z $out ]] || fail "zorvane $row: exit $rc, stdout '$out'"
    [[ $err == *"$fragment"* ]] || fail "zorvane $row wrote '$err', wanted '$fragment'"
  done <<ROWS
encrypted keys are not supported|sign --private "$tmp/encrypted.pem" --id R5 --payload "$tmp/release.json"
not an Ed25519 one|sign --private "$tmp/x25519.pem" --id R5 --payload "$tmp/release.json"
give it with --id|sign --private "$tmp/ossl.pem" --payload "$tmp/release.json"
differs from the key file's id|sign --private "$tmp/R1.key" --id R2 --payload "$tmp/release.json"
differs from the key file's id|keygen --id R2 --from "$tmp/R1.key"
encrypted keys are not supported|keygen --id R5 --from "$tmp/encrypted.pem"
either --private FILE|keygen --id R7 --private "$tmp/R7.pem" --from "$tmp/ossl.pem"
either --private FILE|keygen --id R7
applies to a new key only|keygen --id R5 --from "$tmp/ossl.pem" --format pem
json or pem|keygen --id R7 --private "$tmp/R7.key" --format der
ROWS
  [[ ! -e $tmp/R7.pem && ! -e $tmp/R7.key ]] || fail "a refused keygen still wrote a key file"
else
  fail "the openssl command is missing (scripts/deps.sh test installs it)"
fi

# --- policy-apply --state-out ---------------------------------------------------------
mkdir "$tmp/stored"
stored="$tmp/stored/state.json"
echo '{"device_id":"dev-1","installation_id":"inst-1"}' >"$stored"
chmod 640 "$stored"
before=$(stat -c %i "$stored")
expect 0 "" policy-apply --state "$stored" --envelope "$tmp/policy.env" --keys "$keys" --state-out "$stored"
state=${out#*\"state\":}
state=${state%\}}
[[ $(cat "$stored") == "$state" && $(wc -c <"$stored") == "${#state}" ]] ||
  fail "--state-out wrote '$(cat "$stored")', the answer's state is '$state'"
((windows)) || [[ $(stat -c %a "$stored") == 640 ]] || fail "--state-out changed the mode to $(stat -c %a "$stored")"
# A new file took the old one's name: it was never written in place.
[[ $(stat -c %i "$stored") != "$before" ]] || fail "--state-out rewrote the stored file in place"
[[ $(ls "$tmp/stored") == state.json ]] || fail "--state-out left files behind: $(ls "$tmp/stored")"
# A replay succeeds and stores the same text again; a new file gets the usual mode.
expect 0 "" policy-apply --state "$stored" --envelope "$tmp/policy.env" --keys "$keys" --state-out="$tmp/stored/new"
cmp -s "$stored" "$tmp/stored/new" || fail "the replay stored another state"
((windows)) || [[ $(stat -c %a "$tmp/stored/new") == "$(printf '%o' $((0666 & ~$(umask))))" ]] ||
  fail "a new state file has mode $(stat -c %a "$tmp/stored/new")"
# Failures leave the stored file exactly as it was: same bytes, same inode.
cp "$stored" "$tmp/stored.copy"
inode=$(stat -c %i "$stored")
printf '%s' "$other_device" >"$tmp/other.json"
for row in "--state $tmp/other.json --envelope $tmp/policy.env --keys $keys" \
  "--state $stored --envelope $tmp/release.env --keys $keys" \
  "--state $stored --envelope $tmp/policy.env --keys $tmp/zero-byte.json"; do
  # shellcheck disable=SC2086
  run policy-apply $row --state-out "$stored"
  [[ $rc != 0 ]] || fail "policy-apply $row succeeded"
  { cmp -s "$stored" "$tmp/stored.copy" && [[ $(stat -c %i "$stored") == "$inode" ]]; } ||
    fail "policy-apply $row touched the stored state"
done
[[ $(ls "$tmp/stored") == $'new\nstate.json' ]] || fail "failures left files behind: $(ls "$tmp/stored")"
chmod 500 "$tmp/stored"
if [[ ! -w $tmp/stored ]]; then # root writes anywhere
  expect_err 2 "cannot create a temporary file beside $tmp/stored/new" \
    policy-apply --state "$tmp/state.json" --envelope "$tmp/policy.env" --keys "$keys" --state-out "$tmp/stored/new"
  [[ -z $out ]] || fail "a state that could not be stored was still printed: '$out'"
fi
chmod 700 "$tmp/stored"
expect_err 2 "must name a file" \
  policy-apply --state "$tmp/state.json" --envelope "$tmp/policy.env" --keys "$keys" --state-out -
expect_err 2 "needs a non-empty value" \
  policy-apply --state "$tmp/state.json" --envelope "$tmp/policy.env" --keys "$keys" --state-out ""

# --- file names beyond ASCII ------------------------------------------------------------
# Every option that names a file takes any name: the tool passes the UTF-8 text
# of its arguments to the file system unchanged (wide characters on Windows).
intl="$tmp/données-ключ-鍵"
mkdir "$intl"
expect 0 "" keygen --id N1 --private "$intl/clé-N1.key"
n1=$out
[[ -f "$intl/clé-N1.key" ]] || fail "keygen wrote no $intl/clé-N1.key, but: $(ls "$intl")"
echo "{\"policy_keys\":[$n1]}" >"$intl/ключи.json"
expect 0 "" sign --private "$intl/clé-N1.key" --payload "$tmp/policy.json"
echo "$out" >"$intl/política.env"
printf '%s' '{"device_id":"dev-1","installation_id":"inst-1"}' >"$intl/état.json"
expect 0 "" policy-apply --state "$intl/état.json" --envelope "$intl/política.env" --keys "$intl/ключи.json" \
  --state-out "$intl/état.json"
[[ $out == '{"ok":true,"outcome":"applied","state":'* && $(cat "$intl/état.json") == *'"highest_policy_seq":1,'* ]] ||
  fail "policy-apply through non-ASCII names printed '$out' and stored '$(cat "$intl/état.json")'"
[[ $(ls "$intl" | wc -l) == 4 ]] || fail "non-ASCII names left other files behind: $(ls "$intl")"
expect_err 2 "zorvane: cannot read $intl/manquant-ß.json: No such file or directory" \
  release-verify --envelope "$intl/manquant-ß.json" --keys "$keys" --now 2026-12-22T12:00:00Z --client-version 7

# --- a failure answer is explained on standard error -------------------------------------
while IFS='|' read -r code row; do
  eval "args=($row)"
  run "${args[@]}"
  [[ $rc == 1 && $out == *"\"error\":\"$code\""* ]] || fail "zorvane $row: exit $rc, '$out'"
  [[ $(wc -l <"$tmp/err") == 1 && $err == "zorvane: $code: "?* ]] || fail "zorvane $row explained: '$err'"
done <<ROWS
unknown_key|attestation-verify --envelope "$tmp/release.env" --keys "$keys" --device-id dev-1 --nonce n-5821
nonce_mismatch|attestation-verify --envelope "$tmp/attestation.env" --keys "$keys" --device-id dev-1 --nonce n-0
not_effective_until|release-verify --envelope "$tmp/release.env" --keys "$keys" --now 2026-02-01T00:00:00Z --client-version 7
not_newer|update-verify --envelope "$tmp/update.env" --keys "$keys" --platform linux-x86_64 --current-build 420 --rollout-bucket 7
device_mismatch|policy-apply --state "$tmp/other.json" --envelope "$tmp/policy.env" --keys "$keys"
ROWS
# The words are the README's.
run attestation-verify --envelope "$tmp/attestation.env" --keys "$keys" --device-id dev-1 --nonce n-0
[[ $err == "zorvane: nonce_mismatch: the attestation answers another nonce" ]] || fail "nonce_mismatch reads '$err'"
run attestation-verify --envelope "$tmp/attestation.env" --keys "$keys" --device-id dev-1 --nonce n-5821
[[ $rc == 0 && -z $err ]] || fail "a success wrote '$err' on standard error"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
