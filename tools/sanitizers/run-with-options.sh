#!/bin/sh
# Runs a program (a test) with the sanitizers' options and the suppressions kept beside this
# script. Options already in the environment are kept and come last, so they win.
#   run-with-options.sh <program> <arguments>...
here=$(cd "$(dirname "$0")" && pwd)
# Stack frames are kept after return, so a pointer into a dead frame is caught when it is read.
# The dynamic thread-local blocks are not followed: with this system's C library the sanitizer's
# record of them can hold a block that does not exist, and the leak check at exit then faults while
# scanning it (a program that loaded its sound and window modules at run time did).
export ASAN_OPTIONS="detect_stack_use_after_return=1:strict_init_order=1:intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export TSAN_OPTIONS="suppressions=$here/tsan.supp:halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
exec "$@"
