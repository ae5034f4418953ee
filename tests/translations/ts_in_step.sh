#!/usr/bin/env bash
# Every translation is in step with the sources and complete:
#   ts_in_step.sh ROOT
# lupdate run over a copy must leave it as it is (a text added, changed or
# removed in the sources changes the copy), and no entry may be unfinished,
# empty or left over from texts the sources no longer have.
set -uo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
shopt -s nullglob
files=("$root"/translations/kolmarasetting_*.ts)
if [ ${#files[@]} -eq 0 ]; then
  echo "FAIL: no translations in $root/translations"
  exit 1
fi
for ts in "${files[@]}"; do
  name=$(basename "$ts")
  cp "$ts" "$work/$name"
  if ! "$root/scripts/update-translations" "$work/$name"; then
    echo "FAIL: lupdate did not run on $name"
    fail=1
    continue
  fi
  if ! cmp -s "$ts" "$work/$name"; then
    echo "FAIL: $name is out of step with the sources (run scripts/update-translations, then translate):"
    diff -u "$ts" "$work/$name" | head -60
    fail=1
  fi
  if grep -n -B3 -E 'type="(unfinished|vanished|obsolete)"|<translation></translation>' "$ts"; then
    echo "FAIL: $name has entries without a finished translation (above)"
    fail=1
  fi
done
[ $fail -eq 0 ] && echo "translations in step: ${#files[@]} file(s)"
exit $fail
