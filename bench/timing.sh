# Sourced by the bench scripts: whole-command wall times and their median.
now_ns() { date +%s%N; }
# wall CMD...: runs the command, prints its wall time in seconds.
wall() {
  local start end
  start=$(now_ns)
  "$@" >/dev/null
  end=$(now_ns)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
