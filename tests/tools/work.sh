# The start the tool tests share, sourced by them: a private work folder
# in $work, removed when the test ends, and fail, which ends the test
# with its reason.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}
