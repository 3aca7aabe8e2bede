# Messages of scripts/test and friends: a banner per step, failures on
# stderr, and the elapsed time of the whole run.
RTV_T0=${RTV_T0:-$(date +%s)}

rtv_elapsed() {
  local s=$(( $(date +%s) - RTV_T0 ))
  printf '%dm%02ds' $((s / 60)) $((s % 60))
}

rtv_step() {
  printf '\n==== [%s] %s\n' "$(rtv_elapsed)" "$*"
}

rtv_note() {
  printf '  %s\n' "$*"
}

rtv_fail() {
  printf '\nFAILED: %s\n' "$*" >&2
}
