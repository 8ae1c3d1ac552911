# bash completion for kolvane-match. The options come from the program's own --help, so
# they are never out of date.
_kolvane_match() {
  local cur prev words cword
  _init_completion 2>/dev/null || {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
  }
  local program=${COMP_WORDS[0]}
  local help
  if [[ ${COMP_WORDS[1]} == merge ]]; then
    help=$("$program" merge --help 2>/dev/null)
  else
    help=$("$program" --help 2>/dev/null)
  fi
  case $prev in
    --format) COMPREPLY=($(compgen -W "round-robin gauntlet" -- "$cur")); return ;;
    --log-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --first|--second|--engine|--engines|--json|--records|--resume|--check|--opponent)
      COMPREPLY=($(compgen -f -- "$cur")); return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u)" -- "$cur"))
  elif [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "merge" -- "$cur") $(compgen -f -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -F _kolvane_match kolvane-match
