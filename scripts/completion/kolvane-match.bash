# bash completion for kolvane-match. The options come from the program's own --help (of the
# subcommand when there is one), so they are never out of date.
_kolvane_match() {
  local cur prev words cword
  _init_completion 2>/dev/null || {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
  }
  local program=${COMP_WORDS[0]}
  local help
  case ${COMP_WORDS[1]} in
    merge|report) help=$("$program" "${COMP_WORDS[1]}" --help 2>/dev/null) ;;
    *) help=$("$program" --help 2>/dev/null) ;;
  esac
  case $prev in
    --format) COMPREPLY=($(compgen -W "round-robin gauntlet" -- "$cur")); return ;;
    --log-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --first|--second|--engine|--engines|--json|--records|--resume|--check|--opponent|--html)
      COMPREPLY=($(compgen -f -- "$cur")); return ;;
  esac
  if [[ $cur == -* ]]; then
    # Only the names the option list starts its lines with: the descriptions name others.
    local names
    names=$(sed -nE 's/^ +(-[a-zA-Z], *)?(--[a-z][a-z-]*).*/\2/p' <<<"$help" | sort -u)
    COMPREPLY=($(compgen -W "$names" -- "$cur"))
  elif [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "merge report" -- "$cur") $(compgen -f -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -F _kolvane_match kolvane-match
