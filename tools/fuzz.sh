#!/bin/sh
# Builds the fuzz targets (clang, folder build-fuzz) and runs every one of them in parallel for the given
# seconds (default 600). Findings land in build-fuzz/findings/<target>/, logs in build-fuzz/<target>.log.
set -eu
seconds=${1:-600}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPW_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++ ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER}
cmake --build "$build" -j"${JOBS:-3}" --target fuzz_json fuzz_project fuzz_csv fuzz_corvane fuzz_updates fuzz_archive fuzz_bitting
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
pids=""
for target in fuzz_json fuzz_project fuzz_csv fuzz_corvane fuzz_updates fuzz_archive fuzz_bitting; do
    name=${target#fuzz_}
    corpus="$build/corpus/$name"
    mkdir -p "$corpus" "$build/findings/$name"
    # Seeds stay as they are; what the run learns goes to the build folder.
    "$build/fuzz/$target" "$corpus" "$root/fuzz/corpus/$name" -max_total_time="$seconds" -timeout=20 \
        -rss_limit_mb=2048 -max_len=65536 -artifact_prefix="$build/findings/$name/" >"$build/$target.log" 2>&1 &
    pids="$pids $!"
done
status=0
for pid in $pids; do
    wait "$pid" || status=1
done
for target in fuzz_json fuzz_project fuzz_csv fuzz_corvane fuzz_updates fuzz_archive fuzz_bitting; do
    echo "== $target: $(grep -E '^(#[0-9]+.*(DONE|pulse)|==[0-9]+==ERROR|SUMMARY)' "$build/$target.log" | tail -1)"
done
exit $status
