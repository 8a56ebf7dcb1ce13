# Sourced by the end-to-end scripts that run a Python test once per scenario (not a test
# of its own: CTest runs tests/*.sh only).
#
# run_scenarios SCRIPT ZV SCENARIO...: runs `python3 SCRIPT SCENARIO ZV` for each
# scenario; returns 1 when one failed, 77 (CTest: skipped) when none could run here,
# 0 otherwise.
run_scenarios() {
  local py=$1 zv=$2 scenario status=0 ran=0
  shift 2
  for scenario in "$@"; do
    python3 "$py" "$scenario" "$zv"
    case $? in
      0) ran=1 ;;
      77) echo "$scenario: skipped" ;;
      *) status=1 ;;
    esac
  done
  if [ "$status" = 0 ] && [ "$ran" = 0 ]; then return 77; fi
  return $status
}
