# Shared by scripts/test and scripts/demo: installs what the build needs,
# configures the Windows x64 cross build and builds it.
#
# Settings: PIVORA_PRESET (release), PIVORA_BUILD_DIR (build/<preset>).

# pivora_build <source root> [targets...]: builds the targets (everything
# without any) and sets PIVORA_BUILD to the build directory.
pivora_build() {
  local root="$1"
  shift
  "$root/scripts/setup"
  local preset="${PIVORA_PRESET:-release}"
  PIVORA_BUILD="${PIVORA_BUILD_DIR:-$root/build/$preset}"
  cmake --preset "$preset" -B "$PIVORA_BUILD" >/dev/null
  local targets=()
  local t
  for t in "$@"; do targets+=(--target "$t"); done
  local jobs
  jobs=$(nproc)
  # -l keeps ninja from piling jobs onto an already loaded machine.
  cmake --build "$PIVORA_BUILD" -j "$jobs" "${targets[@]}" -- -l "$jobs"
}
