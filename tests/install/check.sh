#!/usr/bin/env bash
# Installs burdensim with cmake --install into a scratch prefix other than the configured one
# (the usual `--prefix ~/.local`) and checks what a user gets there: the binary, the manual
# page, a C program built against the library through pkg-config (its deviates checked
# against the platform's random(), its Tracy-Widom tail taken from the table built into the
# library with no variable set, and equal to that of the installed table file), and a C-only
# CMake project that finds the package.
#   tests/install/check.sh [SCRATCH_DIR]     (default: a fresh temporary directory)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../.." && pwd)"
if [ $# -ge 1 ]; then
  work="$1"
  mkdir -p "$work"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
work="$(cd "$work" && pwd)"
prefix="$work/prefix"
fail() { echo "install check: $*" >&2; exit 1; }

cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBURDENSIM_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX="$work/configured-prefix" >/dev/null
cmake --build "$work/build" -j4 --target burdensim burden >/dev/null
cmake --install "$work/build" --prefix "$prefix" >/dev/null
[ ! -e "$work/configured-prefix" ] || fail "something was installed to the configured prefix"

libdir="$(sed -n 's/^libdir=\${prefix}\///p' "$work/build/burden.pc")"
for f in bin/burdensim "$libdir/libburden.a" include/burden/gds.h include/burden/strsubs.h \
         "$libdir/pkgconfig/burden.pc" "$libdir/cmake/burden/burdenConfig.cmake" \
         "$libdir/cmake/burden/burdenConfigVersion.cmake" share/man/man1/burdensim.1 \
         share/burdensim/twtable; do
  [ -e "$prefix/$f" ] || fail "missing $prefix/$f"
done
"$prefix/bin/burdensim" --version >/dev/null || fail "installed burdensim --version failed"
if command -v groff >/dev/null; then
  warnings="$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/burdensim.1" 2>&1)"
  [ -z "$warnings" ] || fail "manual page: $warnings"
fi

# A C program through pkg-config.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pkg-config --exists burden || fail "pkg-config does not find burden"
cc -std=c99 -Wall -Wextra -Werror -o "$work/hello" "$here/hello.c" $(pkg-config --cflags --libs burden)
cc -std=c99 -D_DEFAULT_SOURCE -o "$work/reference" "$here/reference.c"
# No table named anywhere: the lookups use the built-in table, whatever the prefix.
unset BURDENSIM_TWTABLE
for seed in 7 20261222; do
  "$work/hello" "$seed" > "$work/hello.out"
  "$work/reference" "$seed" > "$work/reference.out"
  head -6 "$work/hello.out" | cmp -s - "$work/reference.out" ||
    fail "seed $seed: deviates differ from the platform's random():
$(diff <(head -6 "$work/hello.out") "$work/reference.out")"
  grep -Eq '^ranpoiss [0-9]+$' "$work/hello.out" || fail "seed $seed: no Poisson deviate"
  grep -Eq '^ranbinom ([0-9]|[1-9][0-9]|100)$' "$work/hello.out" || fail "seed $seed: no binomial deviate"
  grep -Eq '^gauss -?[0-9.e+-]+$' "$work/hello.out" || fail "seed $seed: no normal deviate"
done
"$work/hello" 7 > "$work/again.out"
cmp -s "$work/again.out" <("$work/hello" 7) || fail "the same seed gave other deviates"
# P(TW > 0.9793) is 0.05 to three places; the installed file, named, gives the same bits.
tw="$(sed -n 's/^twtail //p' "$work/again.out")"
awk -v p="$tw" 'BEGIN { exit !(p > 0.049 && p < 0.051) }' ||
  fail "twtail(0.9793) without a table file: '$tw', not 0.05"
BURDENSIM_TWTABLE="$prefix/share/burdensim/twtable" "$work/hello" 7 | cmp -s - "$work/again.out" ||
  fail "the installed table file gives another twtail than the built-in table"

# A C-only CMake project through find_package(burden): the package brings the C++ runtime.
mkdir -p "$work/consumer"
cat > "$work/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(consumer C)
find_package(burden 0.1 REQUIRED)
add_executable(hello "$here/hello.c")
target_link_libraries(hello PRIVATE burden::burden)
CMAKE
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer/build" >/dev/null
"$work/consumer/build/hello" 7 | cmp -s - "$work/again.out" ||
  fail "the CMake-built program gives other deviates"

echo "install check passed ($prefix)"
