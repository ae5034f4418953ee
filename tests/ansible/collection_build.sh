#!/usr/bin/env bash
# The collection builds into an archive and every module's documentation
# renders:   collection_build.sh COLLECTIONS_DIR
set -euo pipefail
collections=$1
command -v ansible-galaxy >/dev/null || { echo "ansible-core is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ANSIBLE_HOME=$work/home ANSIBLE_LOCAL_TEMP=$work/tmp PYTHONDONTWRITEBYTECODE=1

ansible-galaxy collection build --output-path "$work" "$collections/ansible_collections/kolmara/qx" >/dev/null
archive=$work/kolmara-qx-1.0.0.tar.gz
[ -f "$archive" ] || { echo "FAIL: no archive"; exit 1; }
listing=$(tar -tzf "$archive")
for f in plugins/modules/qx_state.py plugins/modules/qx_facts.py plugins/modules/qx_backup.py \
         plugins/module_utils/qx_client.py plugins/module_utils/qx_state_logic.py \
         plugins/module_utils/qx_facts_logic.py plugins/module_utils/qx_backup_logic.py \
         plugins/action/qx_state.py plugins/action/qx_facts.py plugins/action/qx_backup.py \
         plugins/plugin_utils/qx_action.py plugins/doc_fragments/connection.py meta/runtime.yml README.md; do
  grep -qx "$f" <<<"$listing" || { echo "FAIL: $f is not in the archive"; exit 1; }
done

# Installed from the archive, as a user would, and documented from there.
ANSIBLE_COLLECTIONS_PATH=$work/installed ansible-galaxy collection install -p "$work/installed" "$archive" >/dev/null
for module in qx_state qx_facts qx_backup; do
  doc=$(ANSIBLE_COLLECTIONS_PATH=$work/installed ansible-doc "kolmara.qx.$module")
  for section in "OPTIONS" "EXAMPLES:" "RETURN VALUES:"; do
    grep -q "$section" <<<"$doc" || { echo "FAIL: ansible-doc kolmara.qx.$module has no $section"; exit 1; }
  done
  grep -q "password" <<<"$doc" || { echo "FAIL: kolmara.qx.$module does not document its password"; exit 1; }
done
echo "ok: built, installed and documented"
