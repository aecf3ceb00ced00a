#!/usr/bin/env bash
# Runs COMMAND in a session keyring of its own holding one key, as a teacher's login may,
# then writes to REPORT the keyring's keys (one line) and that key's value.
# Usage: with_teacher_key.sh REPORT COMMAND...   (under `keyctl session -`)
set -u
report=$1
shift
key=$(keyctl add user genv-teacher "the teacher's key" @s) || exit 2
code=0
"$@" || code=$?
{
    keyctl rlist @s
    echo
    keyctl pipe "$key"
} >"$report" 2>&1
exit $code
