#!/usr/bin/env bash
# scripts/test-tsan.sh [BUILD_DIR] - builds everything with ThreadSanitizer
# (build-tsan/ by default) and runs, with CTest, every test program that
# starts threads: those whose source makes a std::thread, a QThread or a
# thread pool, or calls one of the engine's functions that evaluate or
# train on several threads, and every test program of the viewer, whose windows draw
# on the paint pool and train on a worker thread. The build is unoptimised
# and has the C++ library's own checks (_GLIBCXX_ASSERTIONS), as the one of
# scripts/test-asan.sh: between them every test runs so. Any ThreadSanitizer
# report fails the run.
# Debian's Qt is not built with ThreadSanitizer, so scripts/tsan.supp may
# name Qt's own internals, never a function of ours.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build-tsan}"
jobs="$(nproc 2>/dev/null || echo 2)"

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS \
    -DMAVO_SANITIZE_THREAD=ON -DMAVO_BUILD_TESTS=ON \
    -DMAVO_BUILD_FUZZ=OFF -DMAVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$jobs"

# The test programs that start threads, found from their sources, so that a
# new one is run without a change here.
threaded=()
for source in "$root"/tests/test_*.cpp; do
    if [[ "$source" == */test_viewer* ]] ||
        grep -qE 'std::(thread|jthread|async)|QThread|QtConcurrent|QThreadPool|NNEvaluateFileThreads|NNEvaluateLines|NNTrainFileThreads|NNTeam|--threads' "$source"; then
        name="$(basename "$source" .cpp)"
        [ -x "$dir/tests/$name" ] && threaded+=("$name")
    fi
done
echo "test-tsan: test programs that start threads: ${threaded[*]:-none}"
[ ${#threaded[@]} -gt 0 ] || exit 0

# A report ends the process that made it with a failure; it also goes into
# the test log, where a report from a helper process is found too. Qt's
# libraries are not instrumented, and its mutexes and wait conditions wait on
# futexes that ThreadSanitizer cannot see: the memory functions that Qt's own
# code calls (malloc, free, memcpy on its queues and events) are therefore
# not checked (ignore_noninstrumented_modules), while every access of ours
# is. Tests that ask for a network too large to allocate expect the null
# pointer malloc gives (allocator_may_return_null), as in scripts/test-asan.sh.
export TSAN_OPTIONS="allocator_may_return_null=1 halt_on_error=1 exitcode=66 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$root/scripts/tsan.supp"
export QT_QPA_PLATFORM=offscreen
regex="$(printf '%s|' "${threaded[@]}")"
status=0
# Every test carries the name of its program as a label.
# ThreadSanitizer takes a signal in its own handler and runs the program's
# only at the program's next call into the C library; a training loop on one
# thread makes none, so a second Ctrl-C there is never seen, although the
# program ends at once in every other build. That test starts no thread.
unobservable='^CliTrain\.SecondCtrlCEndsAtOnceWithoutSaving$'
ctest --test-dir "$dir" --output-on-failure -j"$jobs" -L "^(${regex%|})\$" -E "$unobservable" || status=$?
log="$dir/Testing/Temporary/LastTest.log"
if [ -f "$log" ] && grep -q 'WARNING: ThreadSanitizer' "$log"; then
    echo "test-tsan: ThreadSanitizer reports in the test output:" >&2
    grep -A3 'WARNING: ThreadSanitizer' "$log" | head -n 40 >&2
    status=1
fi
exit $status
