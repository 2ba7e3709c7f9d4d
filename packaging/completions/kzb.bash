# bash completion for kzb, the command line of Kestrova ZIP Backup.
# Completes the commands, the options of the command typed, the values of options that take one of a few
# words, project names (from `kzb projects`, in the data folder a --data-dir on the line names) and file
# names where a command takes files.

_kzb_commands='pack list test extract projects show add edit rename copy delete log backup schedule archives
entries restore settings password doctor verify help'
_kzb_global_options='-h --help -V --version --data-dir -q --quiet --password-file --json'
_kzb_project_options='--include --exclude --dest --prefix --suffix --next --step --no-recurse --password
--ask-password --encryption --comment --no-paths --level --keep --no-verify --verify-days --newer-than
--since-last --daily --every --weekly'

# The options of one command, besides the global ones.
_kzb_command_options() {
  case $1 in
    pack)
      echo '--level --password --encryption --recurse --folders --no-paths --relative-to --exclude --store
            --comment --update --freshen --replace --volume-size --threads' ;;
    list | projects | show | entries) echo '--json' ;;
    test) echo '--password --threads --json' ;;
    extract) echo '--dest --overwrite --no-folders --password --threads' ;;
    add) echo "$_kzb_project_options" ;;
    edit)
      echo "$_kzb_project_options --recurse --paths --verify --no-password --no-comment --no-exclude --no-newer-than
            --no-schedule" ;;
    delete) echo '-y --yes' ;;
    log) echo '--clear --json' ;;
    backup) echo '--ask --threads --on-failure --json --dry-run' ;;
    schedule) echo '--once --on-failure' ;;
    archives) echo '--sort --descending --json' ;;
    restore) echo '--dest --overwrite --no-folders --password --yes --threads --json' ;;
    password) echo '--to-keyring --to-file' ;;
    doctor) echo '--fix' ;;
    verify) echo '--all --password --json' ;;
    settings)
      echo '--prompt-before-backup --pad-number --number-width --existing --log-count --scheduling
            --start-with-system --start-minimized --sort --descending --threads --json' ;;
  esac
}

# Whether an option of the command takes a value (the next word, or the word after "=").
_kzb_takes_value() {
  case $2 in
    --data-dir | --password-file | --level | --password | --encryption | --relative-to | --exclude | --store | \
      --comment | --volume-size | --threads | --dest | --overwrite | --include | --prefix | --suffix | --next | \
      --step | --keep | --verify-days | --newer-than | --daily | --every | --weekly | --on-failure | --sort | \
      --prompt-before-backup | --pad-number | --number-width | --existing | --log-count | --scheduling | \
      --start-with-system | --start-minimized | --to-keyring | --to-file)
      return 0 ;;
    --descending) [[ $1 == settings ]] ;;
    *) return 1 ;;
  esac
}

# The word typed so far without its backslashes and opening quote.
_kzb_dequote() {
  local in=$1 out='' c i
  case $in in \'* | \"*) in=${in:1} ;; esac
  for ((i = 0; i < ${#in}; i++)); do
    c=${in:i:1}
    if [[ $c == \\ ]]; then
      ((i++))
      c=${in:i:1}
    fi
    out+=$c
  done
  printf '%s' "$out"
}

# Offers the projects whose names begin with the current word; kzb lists them one a line, name first.
_kzb_complete_projects() {
  local kzb=$1 data_dir=$2 cur=$3 prefix name
  local -a args=(projects)
  [[ -n $data_dir ]] && args+=(--data-dir "$data_dir")
  prefix=$(_kzb_dequote "$cur")
  while IFS=$'\t' read -r name _; do
    [[ -n $name && $name == "$prefix"* ]] || continue
    if [[ $cur == [\'\"]* ]]; then
      COMPREPLY+=("$name")
    else
      COMPREPLY+=("$(printf '%q' "$name")")
    fi
  done < <("$kzb" "${args[@]}" 2>/dev/null)
}

_kzb_complete_files() {
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  if [[ $2 == dirs ]]; then
    COMPREPLY+=($(compgen -d -- "$1"))
  elif [[ $2 == archives ]]; then
    COMPREPLY+=($(compgen -d -- "$1") $(compgen -f -X '!*.[zZ][iI][pP]' -- "$1"))
  else
    COMPREPLY+=($(compgen -f -- "$1"))
  fi
}

# Values of the options that take a file, a folder or one of a few words.
_kzb_complete_value() {
  local command=$1 option=$2 cur=$3
  case $option in
    --data-dir | --dest | --relative-to) _kzb_complete_files "$cur" dirs ;;
    --password-file | --include) _kzb_complete_files "$cur" ;;
    --to-keyring | --to-file) _kzb_complete_projects "$kzb" "$data_dir" "$cur" ;;
    --exclude) [[ $command == pack ]] || _kzb_complete_files "$cur" ;;
    --encryption) COMPREPLY=($(compgen -W 'aes256 zipcrypto' -- "$cur")) ;;
    --overwrite) COMPREPLY=($(compgen -W 'prompt always never newer older' -- "$cur")) ;;
    --suffix) COMPREPLY=($(compgen -W 'none date number' -- "$cur")) ;;
    --sort) COMPREPLY=($(compgen -W 'name size date' -- "$cur")) ;;
    --existing) COMPREPLY=($(compgen -W 'overwrite skip' -- "$cur")) ;;
    --level) COMPREPLY=($(compgen -W '0 1 2 3 4 5 6 7 8 9' -- "$cur")) ;;
    --weekly) COMPREPLY=($(compgen -W 'Sunday Monday Tuesday Wednesday Thursday Friday Saturday' -- "$cur")) ;;
    --prompt-before-backup | --pad-number | --scheduling | --start-with-system | --start-minimized | --descending)
      COMPREPLY=($(compgen -W 'on off' -- "$cur")) ;;
  esac
}

_kzb() {
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]}
  local kzb=${COMP_WORDS[0]/#\~/$HOME}
  local command='' data_dir='' option='' word i positional=0

  # The command, the data folder and the number of arguments before the current word. "--opt=value" comes
  # as three words, because "=" breaks words for completion.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == -* ]] && _kzb_takes_value "$command" "$word"; then
      option=$word
      [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))
      if ((i + 1 < COMP_CWORD)); then
        ((i++))
        [[ $option == --data-dir ]] && data_dir=$(_kzb_dequote "${COMP_WORDS[i]}")
        option=''
      fi
    elif [[ $word != -* ]]; then
      if [[ -z $command ]]; then command=$word; else ((positional++)); fi
    fi
  done
  [[ $cur == = ]] && cur=''

  if [[ -n $option ]]; then
    _kzb_complete_value "$command" "$option" "$cur"
    return 0
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$_kzb_global_options $(_kzb_command_options "$command")" -- "$cur"))
    return 0
  fi
  case $command in
    '') COMPREPLY=($(compgen -W "$_kzb_commands" -- "$cur")) ;;
    help) ((positional == 0)) && COMPREPLY=($(compgen -W "$_kzb_commands" -- "$cur")) ;;
    show | edit | delete | backup | verify) ((positional == 0)) && _kzb_complete_projects "$kzb" "$data_dir" "$cur" ;;
    rename | copy) ((positional == 0)) && _kzb_complete_projects "$kzb" "$data_dir" "$cur" ;;
    pack) if ((positional == 0)); then _kzb_complete_files "$cur" archives; else _kzb_complete_files "$cur"; fi ;;
    list | test | entries | restore) ((positional == 0)) && _kzb_complete_files "$cur" archives ;;
    extract) ((positional == 0)) && _kzb_complete_files "$cur" archives ;;
    archives) _kzb_complete_files "$cur" dirs ;;
  esac
  return 0
}

complete -F _kzb kzb
