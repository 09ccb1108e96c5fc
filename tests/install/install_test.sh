#!/usr/bin/env bash
# Installs the current build into a temporary prefix, moves the tree elsewhere (the package files
# must find it relative to themselves), and builds the C player test against it twice: with
# pkg-config and with find_package(VrioZerADE). Both players run against the installed library.
#
# Usage: install_test.sh BUILD_DIR SOURCE_DIR LIBDIR VERSION C_COMPILER [SANITIZERS]
#   LIBDIR: CMAKE_INSTALL_LIBDIR; SANITIZERS: the build's VRIO_SANITIZE, applied to the players too
#   (an instrumented library needs an instrumented executable).
set -euo pipefail
build=$1 source=$2 libdir=$3 version=$4 cc=$5 sanitize=${6:-}
major=${version%%.*}

work=$(mktemp -d "${TMPDIR:-/tmp}/vrio-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cflags=()
if [ -n "$sanitize" ]; then
  cflags=("-fsanitize=$sanitize" -fno-omit-frame-pointer)
fi

cmake --install "$build" --prefix "$work/staged" > "$work/install.log"
mv "$work/staged" "$work/prefix"
prefix=$work/prefix
lib=$prefix/$libdir

# The library, its two links and its SONAME.
[ -f "$lib/libVrioZerADE.so.$version" ] && [ ! -L "$lib/libVrioZerADE.so.$version" ] \
  || fail "no libVrioZerADE.so.$version"
[ "$(readlink "$lib/libVrioZerADE.so.$major")" = "libVrioZerADE.so.$version" ] || fail "libVrioZerADE.so.$major link"
[ "$(readlink "$lib/libVrioZerADE.so")" = "libVrioZerADE.so.$major" ] || fail "libVrioZerADE.so link"
soname=$(readelf -d "$lib/libVrioZerADE.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libVrioZerADE.so.$major" ] || fail "SONAME '$soname'"

# Headers, package files and the companion modules.
for f in include/vrio/zeq_net_api.h include/vrio/vrio_layout_check.h include/vrio/osal.h include/vrio/llog.h \
         include/vrio/version.h include/vrio/os_http.h \
         "$libdir/cmake/VrioZerADE/VrioZerADEConfig.cmake" "$libdir/cmake/VrioZerADE/VrioZerADEConfigVersion.cmake" \
         "$libdir/cmake/VrioZerADE/VrioZerADETargets.cmake" "$libdir/pkgconfig/vriozerade.pc" \
         "$libdir/vriozerade/loopdriver.node" "$libdir/vriozerade/libquimbelplayersharedcpplibrary.node"; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
if grep -rq "$work/staged\|$source\|$build" "$lib/cmake" "$lib/pkgconfig"; then
  fail "package files name the build or the install path"
fi

# A player that runs must use the installed library and no other.
check_player() {
  local exe=$1
  "$exe" || fail "$exe failed"
  local resolved
  resolved=$(ldd "$exe" | awk '$1 == "libVrioZerADE.so.'"$major"'" {print $3}')
  [ "$(readlink -f "$resolved")" = "$(readlink -f "$lib/libVrioZerADE.so.$version")" ] \
    || fail "$exe resolves libVrioZerADE.so.$major to '$resolved'"
}

# 1. pkg-config.
export PKG_CONFIG_PATH=$lib/pkgconfig
[ "$(pkg-config --modversion vriozerade)" = "$version" ] || fail "pkg-config version"
read -r -a pc_cflags <<< "$(pkg-config --cflags vriozerade)"
read -r -a pc_libs <<< "$(pkg-config --libs vriozerade)"
"$cc" -std=c11 -pedantic -Wall -Wextra -Werror "${cflags[@]}" "${pc_cflags[@]}" \
  "$source/tests/c_api/c_player.c" -o "$work/c_player_pkgconfig" "${pc_libs[@]}" \
  "-Wl,-rpath,$(pkg-config --variable=libdir vriozerade)"
check_player "$work/c_player_pkgconfig"

# 2. find_package.
cmake -S "$source/tests/install/consumer" -B "$work/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${cflags[*]}" \
  -DCMAKE_EXE_LINKER_FLAGS="${cflags[*]}" \
  -DC_PLAYER_SOURCE="$source/tests/c_api/c_player.c" -DEXPECTED_VERSION="$version" > "$work/consumer.log" \
  || { cat "$work/consumer.log"; fail "find_package project did not configure"; }
cmake --build "$work/consumer" > "$work/consumer-build.log" \
  || { cat "$work/consumer-build.log"; fail "find_package project did not build"; }
check_player "$work/consumer/c_player"

echo "installed tree at a moved prefix: library, headers, CMake package and pkg-config file all work"
