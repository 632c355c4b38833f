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

# Installs the host packages given before "--" and, through multiarch, the
# libraries of Debian architecture ARCH given after it, each only when
# missing. usage: install_cross ARCH HOST_PACKAGE... -- TARGET_LIBRARY...
install_cross() {
  local arch=$1 p sudo_cmd="" need_target=0
  shift
  local host=() target=() missing=()
  while [[ $# -gt 0 && $1 != -- ]]; do
    host+=("$1")
    shift
  done
  [[ $# -gt 0 ]] && shift
  target=("$@")
  for p in "${host[@]}"; do installed "$p" || missing+=("$p"); done
  for p in "${target[@]}"; do installed "$p:$arch" || need_target=1; done
  [[ ${#missing[@]} -eq 0 && $need_target -eq 0 ]] && return 0
  [[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"
  dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo_cmd dpkg --add-architecture "$arch"
  $sudo_cmd apt-get update -qq -o DPkg::Lock::Timeout=900
  for p in "${target[@]}"; do installed "$p:$arch" || missing+=("$(target_package "$arch" "$p")"); done
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=900 "${missing[@]}"
}

# A target library must carry the same version as its host twin, or apt would
# upgrade the host's copy to make them co-install.
target_package() {
  local arch=$1 package=$2 host_version
  host_version=$(dpkg-query -W -f='${Version}' "$package:amd64" 2>/dev/null || true)
  if [[ -n $host_version ]] && apt-cache madison "$package" 2>/dev/null | grep -q " $host_version "; then
    echo "$package:$arch=$host_version"
  else
    echo "$package:$arch"
  fi
}
