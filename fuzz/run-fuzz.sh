#!/usr/bin/env bash
# Builds the fuzzers with clang in a build directory of their own and runs each for a bounded
# time: ./run-fuzz.sh [seconds per fuzzer, default 30] [fuzzer...] (default: all of them).
# Exits non-zero when a fuzzer finds a crash or a broken invariant; the input that did it is
# left in the build directory. The seed corpora of fuzz/corpus/ are copied, never written.
set -euo pipefail

seconds="${1:-30}"
shift || true
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${FUZZ_BUILD_DIR:-$here/../build-fuzz}"
cxx="${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || true)}"
cc="${FUZZ_CC:-$(command -v clang-14 || command -v clang || true)}"
if [ -z "$cxx" ] || [ -z "$cc" ]; then
    echo "run-fuzz: clang and clang++ are missing (packages clang, libclang-rt-14-dev)" >&2
    exit 1
fi
fuzzers=(url_fuzz page_path_fuzz command_args_fuzz update_policy_fuzz)
if [ $# -gt 0 ]; then
    fuzzers=("$@")
fi

cmake -S "$here" -B "$build" -G "Unix Makefiles" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_COMPILER="$cc" >/dev/null
cmake --build "$build" --target "${fuzzers[@]}" -j"${BUILD_JOBS:-$(nproc)}" >/dev/null

# A few download pages to start from, so that the first minutes are not spent finding "<".
update_policy_seeds() {
    local corpus=$1
    local prefix
    prefix=$(sed -n 's/^FUZZ_INSTALLER_PREFIX:INTERNAL=//p' "$build/CMakeCache.txt")
    [ -n "$prefix" ] || { echo "run-fuzz: no installer name prefix in $build/CMakeCache.txt" >&2; exit 1; }
    local suffix='_x64-setup.exe'
    printf '%s' "<p>${prefix}0.3.0${suffix}</p>" >"$corpus/paragraph"
    printf '%s' "<a href=\"${prefix}0.4.0${suffix}\">x</a><!-- ${prefix}0.5.0${suffix} -->" \
        >"$corpus/hidden"
    printf '%s' "<script>var a = '</style>${prefix}0.3.0${suffix}';</SCRIPT><p>a</p>" \
        >"$corpus/script"
    printf '%s' "<!-->x<p>${prefix}0.10.0${suffix}<!-- unclosed <p>${prefix}0.11.0${suffix}<p>" \
        >"$corpus/comments"
    # Every multi-byte white space character, before a tag name and after one.
    for space in '\xc2\x85' '\xc2\xa0' '\xe1\x9a\x80' '\xe2\x80\x80' '\xe2\x80\x8a' \
        '\xe2\x80\xa8' '\xe2\x80\xa9' '\xe2\x80\xaf' '\xe2\x81\x9f' '\xe3\x80\x80'; do
        local name="${space//\\x/}"
        printf "<${space}script>%s</script><p>" "${prefix}0.3.0${suffix}" >"$corpus/before-$name"
        printf "<style${space}a>%s</style><p>" "${prefix}0.3.0${suffix}" >"$corpus/after-$name"
    done
}

max_len() {
    case $1 in
        url_fuzz | page_path_fuzz) echo 1024 ;;
        *) echo 4096 ;;
    esac
}

failed=0
passed=0
cd "$build"
for fuzzer in "${fuzzers[@]}"; do
    corpus="$build/corpus/$fuzzer"
    mkdir -p "$corpus"
    if [ -d "$here/corpus/$fuzzer" ]; then
        cp -r "$here/corpus/$fuzzer/." "$corpus/"
    fi
    if [ "$fuzzer" = update_policy_fuzz ]; then
        update_policy_seeds "$corpus"
    fi
    options=(-max_total_time="$seconds" -max_len="$(max_len "$fuzzer")" -timeout=20
        -print_final_stats=1 -artifact_prefix="$build/$fuzzer-")
    # A dictionary the build fills in (update_policy.dict.in), else the one of fuzz/ as it is.
    for dict in "$build/${fuzzer%_fuzz}.dict" "$here/${fuzzer%_fuzz}.dict"; do
        if [ -f "$dict" ]; then
            options+=(-dict="$dict")
            break
        fi
    done
    echo "--- $fuzzer, ${seconds} s"
    set +e
    "./$fuzzer" "${options[@]}" "$corpus" 2>&1 | tee "$fuzzer.log" | grep -E \
        '^(#[0-9]+ +DONE|Done [0-9]+ runs|==[0-9]+==|SUMMARY|invariant broken|stat::number_of_executed_units|artifact_prefix|Test unit written)'
    status="${PIPESTATUS[0]}"
    set -e
    if [ "$status" -ne 0 ]; then
        echo "$fuzzer failed (exit $status); full log: $build/$fuzzer.log" >&2
        failed=$((failed + 1))
    else
        passed=$((passed + 1))
    fi
done
echo "fuzzers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
