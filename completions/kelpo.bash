# bash completion for kelpo: sub-commands, options, repository (.car) files for targets and
# configuration files for --config. Needs only bash itself.

_kelpo_files() {
  # Directories (to go on typing a path) and the files matching the glob `$1`.
  local IFS=$'\n' pattern=$1 extglob
  extglob=$(shopt -p extglob)
  shopt -s extglob
  COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X "!$pattern" -- "$cur"))
  eval "$extglob"
  compopt -o filenames 2>/dev/null || true
}

_kelpo() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command= i
  local commands='ui dump diff follow lint verify whois show help stats backup'
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --config | --collection | --key) ((i++)) ;;
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done

  case $prev in
    --config) _kelpo_files '*.@(yaml|yml|json)'; return ;;
    --collection) COMPREPLY=(); return ;;  # an NSID: nothing to offer
    --key) COMPREPLY=(); return ;;  # a did:key: nothing to offer
  esac

  local options targets=1
  case $command in
    '')
      options='--config --version --help'
      if [[ $cur != -* ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
      fi
      ;;
    ui) options='--config --help' ;;
    dump) options='--records --collection --jsonl --pretty --validate --config --help' ;;
    diff) options='--jsonl --stat --pretty --config --help' ;;
    follow) options='--jsonl --config --help'; targets= ;;  # a handle or a DID
    lint) options='--json --strict --config --help' ;;
    verify) options='--key --config --help' ;;
    whois) options='--json --config --help'; targets= ;;  # a handle or a DID
    show) options='--config --help'; targets= ;;  # an at:// URI or a web address
    help)
      options='--config --help'
      if [[ $cur != -* && $COMP_CWORD -eq $((i + 1)) ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
      fi
      targets=
      ;;
    stats) options='--json --config --help' ;;
    backup) options='--check --json --config --help'; targets=folders ;;  # a handle or DID, a folder
    *) options='--config --help'; targets= ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ $targets == folders ]]; then
    local IFS=$'\n'
    COMPREPLY=($(compgen -d -- "$cur"))
    compopt -o filenames 2>/dev/null || true
  elif [[ -n $targets ]]; then
    _kelpo_files '*.car'
  fi
}

complete -F _kelpo kelpo
