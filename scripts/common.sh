# Sourced by the other scripts: headed steps, a quiet configure and a build
# that shows the build tool's progress line.

# Parallel jobs of builds and test runs (JOBS overrides the number of cores).
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
# Ninja's progress line: edges finished of all, and the seconds so far.
export NINJA_STATUS="${NINJA_STATUS:-[%f/%t %es] }"

heading() {
  echo "==== $*"
}

# Configures a preset; its output shows only when it fails.
configure() {
  local preset=$1 start=$SECONDS log status=0
  heading "$preset: configure"
  log="$(mktemp)"
  cmake --preset "$preset" >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    echo "configured in $((SECONDS - start)) s"
  else
    cat "$log"
  fi
  rm -f "$log"
  return "$status"
}

# Builds a preset's targets (further arguments go to cmake --build), one
# progress line per step.
build() {
  local preset=$1 start=$SECONDS status=0
  shift
  heading "$preset: build${*:+ $*}"
  cmake --build --preset "$preset" -j "$jobs" "$@" || status=$?
  if [ "$status" -eq 0 ]; then
    echo "built in $((SECONDS - start)) s"
  else
    echo "build FAILED after $((SECONDS - start)) s"
  fi
  return "$status"
}
