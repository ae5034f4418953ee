# -*- coding: utf-8 -*-
# The work of kolmara.qx.qx_facts, shared by the module and by its action
# plugin: the options, the client's runs and the facts from their answers.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible_collections.kolmara.qx.plugins.module_utils.qx_client import (
    EXIT_OK, NOT_JSON, client_answer, client_failure)


def facts_argument_spec():
    """The options of qx_facts beside the connection's."""
    return dict(as_state=dict(type='bool', default=False))


def gather(params, run):
    """Runs `facts` (and `facts --as-state`) through `run(words, extra_env)`
    -> (rc, stdout, stderr). Returns (failed, result)."""
    rc, out, err = run(['--json', 'facts'], None)
    if rc != EXIT_OK:
        return True, client_failure(rc, out, err)
    facts = client_answer(out)
    if not isinstance(facts, dict):
        return True, dict(msg=NOT_JSON, stdout=out)
    result = dict(changed=False, ansible_facts=dict(qx=facts))
    if params['as_state']:
        rc, out, err = run(['facts', '--as-state'], None)
        if rc != EXIT_OK:
            return True, client_failure(rc, out, err)
        state = client_answer(out)
        if not isinstance(state, dict):
            return True, dict(msg=NOT_JSON, stdout=out)
        result['state'] = state
    return False, result
