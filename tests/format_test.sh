#!/usr/bin/env bash
# The tree keeps its format: every C/C++ file git tracks is as clang-format
# writes it with the tree's .clang-format. Only Debian's clang-format 14
# decides (another version formats some constructs differently); with
# another or none the check is skipped, with the reason.
#   tests/format_test.sh SOURCE_DIR
# Exits 0 when every file is formatted, 1 when one is not (the changes are
# shown), 77 when skipped.
set -u
src=${1:?usage: tests/format_test.sh SOURCE_DIR}
skip=77

tool=""
for name in clang-format-14 clang-format; do
  if command -v "$name" >/dev/null 2>&1; then
    tool=$name
    break
  fi
done
if [ -z "$tool" ]; then
  echo "format check skipped: no clang-format (apt-get install clang-format)"
  exit $skip
fi
version=$("$tool" --version 2>/dev/null | head -1)
case "$version" in
  "Debian clang-format version 14."*) ;;
  *)
    echo "format check skipped: $tool is '$version', not Debian's clang-format 14"
    exit $skip
    ;;
esac

# The same list `make format` formats.
list=$(mktemp)
trap 'rm -f "$list"' EXIT
if [ ! -e "$src/.git" ]; then
  echo "format check skipped: $src is not a git checkout"
  exit $skip
fi
if ! git -C "$src" ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' >"$list"; then
  echo "format check failed: git cannot list the files of $src"
  exit 1
fi
count=$(tr -cd '\0' <"$list" | wc -c)
if [ "$count" -eq 0 ]; then
  echo "format check failed: git tracks no C/C++ file in $src"
  exit 1
fi

echo "format check: $count files with $version"
cd "$src" || exit 1
if ! xargs -0 "$tool" --dry-run -Werror --style=file <"$list"; then
  echo "format check failed: clang-format would change the files above (make format)"
  exit 1
fi
