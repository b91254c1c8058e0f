#!/usr/bin/env bash
# Builds the download-page scanner's fuzzer with clang in a build directory of its own and runs
# it for a bounded time: ./run-fuzz.sh [seconds, default 60]. Exits non-zero when the fuzzer
# finds a crash or a broken invariant; the input that did it is left in the build directory.
set -euo pipefail

seconds="${1:-60}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${FUZZ_BUILD_DIR:-$here/../build-fuzz}"
cxx="${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}"

cmake -S "$here" -B "$build" -G "Unix Makefiles" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" --target update_policy_fuzz -j"$(nproc)" >/dev/null

# A few pages to start from, so that the first minutes are not spent finding "<".
corpus="$build/corpus"
mkdir -p "$corpus"
prefix='Talverin-Marindel-Edition_'
suffix='_x64-setup.exe'
printf '%s' "<p>${prefix}0.3.0${suffix}</p>" >"$corpus/paragraph"
printf '%s' "<a href=\"${prefix}0.4.0${suffix}\">x</a><!-- ${prefix}0.5.0${suffix} -->" >"$corpus/hidden"
printf '%s' "<script>var a = '</style>${prefix}0.3.0${suffix}';</SCRIPT><p>a</p>" >"$corpus/script"
printf '%s' "<!-->x<p>${prefix}0.10.0${suffix}<!-- unclosed <p>${prefix}0.11.0${suffix}<p>" \
    >"$corpus/comments"
# Every multi-byte white space character, before a tag name and after one.
for space in '\xc2\x85' '\xc2\xa0' '\xe1\x9a\x80' '\xe2\x80\x80' '\xe2\x80\x8a' '\xe2\x80\xa8' \
    '\xe2\x80\xa9' '\xe2\x80\xaf' '\xe2\x81\x9f' '\xe3\x80\x80'; do
    name="${space//\\x/}"
    printf "<${space}script>%s</script><p>" "${prefix}0.3.0${suffix}" >"$corpus/before-$name"
    printf "<style${space}a>%s</style><p>" "${prefix}0.3.0${suffix}" >"$corpus/after-$name"
done

cd "$build"
set +e
./update_policy_fuzz -max_total_time="$seconds" -dict="$here/update_policy.dict" \
    -max_len=4096 -print_final_stats=1 "$corpus" 2>&1 | tee fuzz.log | grep -E \
    '^(#[0-9]+ +DONE|Done [0-9]+ runs|==[0-9]+==|SUMMARY|invariant broken|stat::|artifact_prefix|Test unit written)'
status="${PIPESTATUS[0]}"
set -e
if [ "$status" -ne 0 ]; then
    echo "fuzzing failed (exit $status); full log: $build/fuzz.log" >&2
fi
exit "$status"
