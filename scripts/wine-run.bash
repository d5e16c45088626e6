# Shared by the scripts that run the Windows program under wine (scripts/check-windows-program,
# scripts/check-windows-installer); sourced, not run. Before sourcing, the caller sets root (the
# source tree), out (build-windows/), native (the Linux build tree with the helpers), jobs, and
# WINEPREFIX; it keeps `run` (the current run's folder, with program.log) and win_x, win_y (the
# window's client area on the screen) up to date for the functions below.

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64

# Processes to end when the script ends, however it ends: wine_run_cleanup is its EXIT trap.
xvfb_pid="" peer_pid="" program_pid=""
wine_run_cleanup() {
  for pid in $program_pid $peer_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  if [ -d "$WINEPREFIX" ]; then
    /usr/lib/wine/wineserver -k 2>/dev/null || true
  fi
}

# The native helpers: the peer that serves the ports (peer_exe) and the line interposer
# preloaded into wine (interposer).
build_native_helpers() {
  if [ ! -f "$native/CMakeCache.txt" ]; then
    source "$root/scripts/plain-build.bash"
    cmake -S "$root" -B "$native" -G Ninja "${plain_build_options[@]}" >/dev/null
  fi
  cmake --build "$native" -j "$jobs" --target wine_peer varnok_line_interposer varnok-cat-sr
  peer_exe=$native/tests/wine/wine_peer
  interposer=$native/tests/wine/libvarnok_line_interposer.so
}

# wait_for <seconds> <command...>: polls every 0.1 s.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      return 1
    fi
    sleep 0.1
  done
}
count_in_log() {
  local n
  n=$(grep -c -- "$1" "$run/program.log" 2>/dev/null) || true
  echo "${n:-0}"
}
log_has_at_least() { [ "$(count_in_log "$1")" -ge "$2" ]; }

# The scripted radio and the synthesizer's lines: the peer serves both ports behind the links
# <cat> and <synt> and reads the words off the interposer's log, run/lines.log. Further links are
# ports that are only there.
start_peer() {
  coproc PEER { "$peer_exe" serve "$1" "$2" "$run/lines.log" "$run/program.log" "${@:3}"; }
  peer_pid=$PEER_PID
  peer_says "ready"
}
# The peer checks the whole line log and ends; the step fails if the log is not as it expects.
end_peer() {
  tell_peer "end"
  peer_says "line operations"
  wait "$peer_pid"
  peer_pid=""
}
# The peer's answers come on its output, one line per step; the step fails on a FAILED line.
peer_says() {
  local until=$1 line
  while IFS= read -r -t 120 line <&"${PEER[0]}"; do
    echo "  peer: $line"
    case "$line" in
    *FAILED*) return 1 ;;
    *"$until"*) return 0 ;;
    esac
  done
  echo "  peer: no answer" >&2
  return 1
}
tell_peer() { echo "$1" >&"${PEER[1]}"; }

click() {
  # No --sync: it waits for the pointer to move, and Stop is where Start was.
  xdotool mousemove $((win_x + $1)) $((win_y + $2)) click 1
  sleep 0.3
}

# An X server of the script's own; DISPLAY points at it afterwards.
start_xvfb() {
  local folder=$1
  mkdir -p "$folder"
  rm -f "$folder/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$folder/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  wait_for 30 test -s "$folder/display"
  export DISPLAY=:$(cat "$folder/display")
}

# Wine takes the Windows locale, and with it the system code page, from the C library's: a
# Russian one, so that the code page is cp1251 as on the operators' Windows, and the Cyrillic in
# the program's path reaches wine whole. Run wine through in_russian.
make_wine_locale() {
  "$root/scripts/make-locale" "$out/locale" ru_RU.UTF-8
}
in_russian() { LOCPATH=$out/locale LANG=ru_RU.UTF-8 "$@"; }

make_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "  making the wine prefix $WINEPREFIX"
    "$wine" wineboot --init >/dev/null 2>&1
  fi
  # Tahoma is one of Windows' own fonts, but Debian's wine gives its copy to no Windows program.
  # The prefix gets it as Windows has it: its entry in the registry's list of fonts, where Qt's
  # FreeType engine finds a font by its name, and the file in C:\windows\Fonts (copied last, so
  # that an interrupted run does it again).
  local fonts=$WINEPREFIX/drive_c/windows/Fonts
  if [ ! -f "$fonts/tahoma.ttf" ]; then
    echo "  Tahoma among the prefix's system fonts"
    "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' \
      /v 'Tahoma (TrueType)' /t REG_SZ /d tahoma.ttf /f >/dev/null
    cp /usr/share/wine/fonts/tahoma.ttf "$fonts/"
  fi
}
