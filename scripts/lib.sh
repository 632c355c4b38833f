# Pieces the test scripts share; sourced by them, never run alone.

# Whether a Debian package is installed.
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# Installs those of the Debian packages given that are missing. A fresh
# machine may have no package lists yet, so they are read first; a dpkg lock
# another install holds is waited for rather than failed on.
install_missing() {
  local missing=() p sudo_cmd=""
  for p in "$@"; do installed "$p" || missing+=("$p"); done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  [[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq -o DPkg::Lock::Timeout=900
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=900 "${missing[@]}"
}

# Sets `root` (the checkout) and `build` (the folder BUILD_DIR names) for a
# script that tests against a build, called with the script's arguments; ends
# it with a message unless there is one BUILD_DIR holding a shared library.
use_build_dir() {
  if [[ $# -ne 1 ]]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
  fi
  root="$(cd "$(dirname "$0")/.." && pwd)"
  build="$(cd "$1" && pwd)"
  if [[ ! -f $build/src/libzorvane.so ]]; then
    echo "no library at $build/src/libzorvane.so" >&2
    exit 2
  fi
}
