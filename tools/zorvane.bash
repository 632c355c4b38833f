# bash completion for zorvane                              -*- shell-script -*-

_zorvane() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi

  local commands="policy-apply release-verify update-verify attestation-verify keygen sign decode check-keys help version"
  if ((cword == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
    return
  fi

  local options
  case ${words[1]} in
    policy-apply) options="--state --envelope --keys --state-out" ;;
    release-verify) options="--envelope --keys --now --client-version" ;;
    update-verify) options="--envelope --keys --platform --current-build --rollout-bucket" ;;
    attestation-verify) options="--envelope --keys --device-id --nonce" ;;
    keygen) options="--id --private --format --from" ;;
    sign) options="--private --payload --id" ;;
    decode) options="--envelope" ;;
    check-keys) options="--keys" ;;
    help)
      ((cword == 2)) && mapfile -t COMPREPLY < <(compgen -W "${commands% help version}" -- "$cur")
      return
      ;;
    *) return ;;
  esac

  case $prev in
    --state | --envelope | --keys | --state-out | --private | --payload | --from)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      compopt -o filenames 2>/dev/null
      return
      ;;
    --format)
      mapfile -t COMPREPLY < <(compgen -W "json pem" -- "$cur")
      return
      ;;
    --now | --client-version | --platform | --current-build | --rollout-bucket | --device-id | --nonce | --id)
      return
      ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "$options --help" -- "$cur")
}
complete -F _zorvane zorvane
