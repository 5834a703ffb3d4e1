# Sourced by the scripts: the only way they send a signal. kill with 0 or -1
# reaches the whole process group or every process of the user, so a pid is
# signalled only when it is a whole number above 0 naming a live child of this
# script ($$; a `( ... ) &` subshell is one).

# child_alive PID: true while PID is a live child of this script.
child_alive() {
  [[ "${1:-}" =~ ^[1-9][0-9]*$ ]] || return 1
  [ "$(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ')" = "$$" ]
}

# signal_child SIGNAL PID: sends SIGNAL (TERM, KILL, ...) to PID if it is a live
# child of this script; false when it was not sent.
signal_child() {
  child_alive "$2" && kill "-$1" "$2" 2>/dev/null
}
