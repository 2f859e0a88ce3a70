#!/usr/bin/env bash
# Builds the static Windows libraries that orvane.exe links (poppler-cpp, qpdf, vips-cpp,
# utf8proc, cpp-httplib and what they need) with MinGW-w64, and installs Boost's headers (Asio,
# Beast), from Debian bookworm's source packages, into build/windows-deps/prefix/{include,lib,
# lib/pkgconfig}. Then links and runs a smoke test program under Wine
# (scripts/windows-deps/smoke.cpp).
#
#   scripts/windows-deps.sh [--refresh] [--rebuild] [--resume]
#
#   --refresh  look for newer source versions now (apt-get update into the private state)
#   --rebuild  build the prefix from scratch even when the stamp matches
#   --resume   after a failed build: keep the packages that run finished and go on from the
#              first one it did not (for working on this script; the stamp is written at the end)
#
# Sources are fetched with apt-get source through a private apt state in build/windows-deps/apt:
# its own deb-src list, made at run time from the machine's deb stanzas in
# /etc/apt/sources.list.d/*.sources, its own lists and cache. The machine's apt configuration is
# never changed. Zlib is Debian's binary libz-mingw-w64-dev.
#
# Reuse. The prefix carries a stamp: a hash of this script, the files in scripts/windows-deps/
# (but the smoke test), the repo's MinGW toolchain file, the compiler packages' versions and the
# list of source versions fetched (build/windows-deps/versions.txt). A run whose stamp matches
# uses the prefix as it is and needs no network. Knowing whether a newer source version exists
# takes an apt-get update, so the versions are looked up again only when the private lists are
# older than 7 days, when they are missing, when versions.txt lacks a source package of the table
# (one just added), or with --refresh; in between, versions.txt (what the last look-up fetched)
# stands. A look-up takes, for each package, the newest version that downloads: the registry
# sometimes lists a security update whose files it does not serve yet, and then the version
# before it is built. When the look-up fails (no network) and lists exist,
# the old ones are used with a warning. A changed stamp rebuilds the whole prefix; a changed
# smoke test only runs the smoke test again.
#
# Adding a package: one line in the table below and a build_<name> function (most are one call
# of cmake_package, meson_package or autotools_package with the package's options).
#
# Parallelism: ORVANE_JOBS (default nproc). Logs: build/windows-deps/logs/<package>.log.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
here=$root/scripts/windows-deps
top=$root/build/windows-deps
prefix=$top/prefix
apt_dir=$top/apt
downloads=$top/downloads
sources=$top/src
builds=$top/build
logs=$top/logs
jobs=${ORVANE_JOBS:-$(nproc)}
host=x86_64-w64-mingw32
mingw_root=/usr/$host
wine=/usr/lib/wine/wine64
lists_max_age_days=7

# name            Debian source   kind       (built in this order)
package_table='
zlib              -               binary
libintl           -               custom
iconv             glib2.0         custom
utf8proc          utf8proc        cmake
cpp-httplib       cpp-httplib     meson
boost             boost1.81       headers
libjpeg-turbo     libjpeg-turbo   cmake
libpng            libpng1.6       cmake
freetype          freetype        cmake
openjpeg          openjpeg2       cmake
poppler           poppler         cmake
qpdf              qpdf            cmake
libffi            libffi          autotools
pcre2             pcre2           cmake
expat             expat           cmake
glib              glib2.0         meson
vips              vips            meson
'

refresh=0 rebuild=0 resume=0
for arg in "$@"; do
  case $arg in
    --refresh) refresh=1 ;;
    --rebuild) rebuild=1 ;;
    --resume) resume=1 ;;
    *) echo "usage: $0 [--refresh] [--rebuild] [--resume]" >&2; exit 2 ;;
  esac
done

say() { echo "windows-deps: $*"; }
die() { echo "windows-deps: error: $*" >&2; exit 1; }
# Registry addresses stay out of what this script prints.
mask_hosts() { sed -E 's#([a-z]+://)[^/ ]+#\1…#g'; }

started=$SECONDS
trap 'echo "windows-deps: error: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

names=() srcs=() kinds=()
while read -r n s k; do
  [ -n "$n" ] || continue
  names+=("$n") srcs+=("$s") kinds+=("$k")
done <<<"$package_table"

# ---------------------------------------------------------------------------------------------
# Sources: a private apt state, versions, downloads
# ---------------------------------------------------------------------------------------------

apt_opts=(
  -o Dir::Etc::SourceList="$apt_dir/sources.list"
  -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o APT::Sandbox::User=root
  -o Acquire::Languages=none
)

# The deb-src list: every "Types: deb" stanza of the machine's sources, as deb-src.
write_source_list() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  local files=(/etc/apt/sources.list.d/*.sources)
  [ -e "${files[0]}" ] || die "no /etc/apt/sources.list.d/*.sources to take the registry from"
  awk 'BEGIN { RS = ""; FS = "\n" }
    {
      deb = 0; out = ""
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^[ \t]*#/) continue
        if ($i ~ /^Types:/) { if ($i ~ /[ \t]deb([ \t]|$)/) deb = 1; out = out "Types: deb-src\n"; continue }
        out = out $i "\n"
      }
      if (deb) printf "%s\n", out
    }' "${files[@]}" >"$apt_dir/sources.list.d/deb-src.sources"
  grep -q '^Types: deb-src' "$apt_dir/sources.list.d/deb-src.sources" ||
    die "no 'Types: deb' stanza in /etc/apt/sources.list.d/*.sources"
}

lists_fresh() {
  [ -f "$apt_dir/updated" ] && [ -n "$(find "$apt_dir/updated" -mtime -"$lists_max_age_days")" ]
}

apt_update() {
  write_source_list
  say "looking up source versions (apt-get update into build/windows-deps/apt)"
  if apt-get "${apt_opts[@]}" update -q >"$logs/apt-update.log" 2>&1; then
    touch "$apt_dir/updated"
  elif ls "$apt_dir"/lists/*Sources* >/dev/null 2>&1; then
    say "warning: apt-get update failed; using the lists of $(date -r "$apt_dir/updated" +%F 2>/dev/null || echo before)"
    mask_hosts <"$logs/apt-update.log" | tail -5 >&2
  else
    mask_hosts <"$logs/apt-update.log" | tail -20 >&2
    die "apt-get update failed and there are no lists from before"
  fi
}

# Versions of a source package in the lists, newest first.
candidate_versions() {
  local vs v sorted=() i
  vs=$(apt-cache "${apt_opts[@]}" showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -u)
  for v in $vs; do
    i=0
    while [ $i -lt ${#sorted[@]} ] && dpkg --compare-versions "${sorted[$i]}" gt "$v"; do i=$((i + 1)); done
    sorted=("${sorted[@]:0:$i}" "$v" "${sorted[@]:$i}")
  done
  printf '%s\n' "${sorted[@]}"
}

dsc_path() { echo "$downloads/$1/$1_${2#*:}.dsc"; }

# Downloads one version into downloads/<source>/ (replacing what was there); fails when the
# registry does not serve it.
download() {
  local s=$1 v=$2 tmp=$downloads/$1.partial
  [ -f "$(dsc_path "$s" "$v")" ] && return 0
  rm -rf "$tmp" && mkdir -p "$tmp"
  if (cd "$tmp" && apt-get "${apt_opts[@]}" source --download-only -q "$s=$v") \
    >>"$logs/apt-source.log" 2>&1; then
    rm -rf "${downloads:?}/$s" && mv "$tmp" "$downloads/$s"
  else
    rm -rf "$tmp"
    return 1
  fi
}

# versions.txt: "<source> <version>" for each source package, the newest one that downloads.
look_up_versions() {
  mkdir -p "$downloads"
  : >"$logs/apt-source.log"
  local s v out=$top/versions.txt.new
  : >"$out"
  for s in $(printf '%s\n' "${srcs[@]}" | grep -vx -- - | awk '!seen[$0]++'); do
    local chosen=
    for v in $(candidate_versions "$s"); do
      if download "$s" "$v"; then chosen=$v; break; fi
      say "$s $v is listed but not served; trying the version before it"
    done
    if [ -z "$chosen" ]; then
      mask_hosts <"$logs/apt-source.log" | tail -20 >&2
      die "no version of source package $s could be fetched"
    fi
    echo "$s $chosen" >>"$out"
  done
  mv "$out" "$top/versions.txt"
}

version_of() { awk -v s="$1" '$1 == s { print $2 }' "$top/versions.txt"; }

# Whether versions.txt names every source package of the table.
versions_complete() {
  local s
  [ -f "$top/versions.txt" ] || return 1
  for s in "${srcs[@]}"; do
    [ "$s" = - ] || [ -n "$(version_of "$s")" ] || return 1
  done
}

# Unpacks a source package (Debian's patches applied) into src/<source>, once per run.
unpack() {
  local s=$1 v
  v=$(version_of "$s")
  [ -d "$sources/$s" ] && [ -f "$sources/$s.unpacked" ] && return 0
  if [ ! -f "$(dsc_path "$s" "$v")" ]; then
    write_source_list
    download "$s" "$v" || die "$s $v: cannot fetch it again (try --refresh)"
  fi
  rm -rf "${sources:?}/$s" "$sources/$s.unpacked"
  mkdir -p "$sources"
  dpkg-source --no-copy -x "$(dsc_path "$s" "$v")" "$sources/$s" >"$logs/unpack-$s.log" 2>&1 ||
    { tail -20 "$logs/unpack-$s.log" >&2; die "$s: dpkg-source -x failed"; }
  touch "$sources/$s.unpacked"
}

# ---------------------------------------------------------------------------------------------
# Toolchain files and the build helpers
# ---------------------------------------------------------------------------------------------

write_toolchains() {
  mkdir -p "$top"
  # The repo's toolchain (compilers, static runtime, Wine as the emulator for try_run), looking
  # in the prefix first and taking static libraries only.
  cat >"$top/toolchain.cmake" <<EOF
include($root/cmake/mingw-w64-x86_64.cmake)
set(CMAKE_FIND_ROOT_PATH $prefix $mingw_root)
EOF
  cat >"$top/static-only.cmake" <<'EOF'
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
EOF
  cat >"$top/cross.ini" <<EOF
[binaries]
c = '$host-gcc-posix'
cpp = '$host-g++-posix'
ar = '$host-gcc-ar-posix'
ranlib = '$host-gcc-ranlib-posix'
nm = '$host-gcc-nm-posix'
strip = '$host-strip'
windres = '$host-windres'
pkgconfig = 'pkg-config'
exe_wrapper = '$wine'

[properties]
pkg_config_libdir = ['$prefix/lib/pkgconfig']

[built-in options]
c_args = ['-I$prefix/include']
cpp_args = ['-I$prefix/include']
c_link_args = ['-L$prefix/lib', '-static']
cpp_link_args = ['-L$prefix/lib', '-static']

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
}

# Each build_<name> runs with src (the unpacked source), bld (an empty build folder) and prefix.
cmake_package() {
  cmake -S "$src" -B "$bld" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$top/toolchain.cmake" \
    -DCMAKE_PROJECT_INCLUDE="$top/static-only.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_PREFIX_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TESTING=OFF \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DZLIB_INCLUDE_DIR="$prefix/include" \
    "$@"
  cmake --build "$bld" -j "$jobs" ${cmake_target:+--target "$cmake_target"}
  cmake --install "$bld" ${cmake_component:+--component "$cmake_component"}
}

meson_package() {
  meson setup "$bld" "$src" --cross-file "$top/cross.ini" \
    --prefix "$prefix" --libdir lib --buildtype release \
    --default-library static --wrap-mode nodownload "$@"
  meson compile -C "$bld" -j "$jobs"
  meson install -C "$bld" --no-rebuild
}

autotools_package() {
  (cd "$bld" && "$src/configure" --host="$host" --prefix="$prefix" --libdir="$prefix/lib" \
    --disable-shared --enable-static \
    CC="$host-gcc-posix" CXX="$host-g++-posix" AR="$host-ar" RANLIB="$host-ranlib" \
    CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" "$@")
  make -C "$bld" -j "$jobs"
  make -C "$bld" install
}

# .pc edits: set a field (replacing it, or adding it when absent), append to a field.
pc_set() {
  local file=$prefix/lib/pkgconfig/$1 field=$2 value=$3
  [ -f "$file" ] || die "$1 not installed"
  if grep -q "^$field:" "$file"; then
    sed -i "s|^$field:.*|$field: $value|" "$file"
  else
    echo "$field: $value" >>"$file"
  fi
}
pc_append() {
  local file=$prefix/lib/pkgconfig/$1 field=$2 value=$3 old
  [ -f "$file" ] || die "$1 not installed"
  old=$(sed -n "s|^$field:[ ]*||p" "$file")
  pc_set "$1" "$field" "${old:+$old }$value"
}

# A source edit that must take: fails when neither the pattern nor its replacement is there
# (a tree patched by an earlier --resume run has the replacement).
patch_source() {
  local file=$1 from=$2 to=$3
  if grep -q -- "$from" "$file"; then
    sed -i "s|$from|$to|" "$file"
  elif ! grep -qF -- "$to" "$file"; then
    die "patch: '$from' not found in $file"
  fi
}

# ---------------------------------------------------------------------------------------------
# The packages
# ---------------------------------------------------------------------------------------------

version_zlib() { dpkg-query -W -f='${Version}' libz-mingw-w64-dev; }
build_zlib() {
  # Debian's MinGW build; copied in so that the prefix's -lz is the static library (next to
  # libz.a the system folder also holds libz.dll.a, which -lz would otherwise pick).
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  cp "$mingw_root/include/zlib.h" "$mingw_root/include/zconf.h" "$prefix/include/"
  cp "$mingw_root/lib/libz.a" "$prefix/lib/"
  cat >"$prefix/lib/pkgconfig/zlib.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library (Debian's libz-mingw-w64-dev)
Version: $(version_zlib | sed 's/[+-].*//')
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF
}

version_libintl() { echo "stub"; }
build_libintl() {
  # No gettext for MinGW in Debian: an identity stub that glib links (see libintl.h).
  cp "$here/libintl.h" "$prefix/include/"
  "$host-gcc-posix" -O2 -Wall -Wextra -Werror -c "$here/libintl.c" -o "$bld/libintl.o"
  "$host-ar" rcs "$prefix/lib/libintl.a" "$bld/libintl.o"
}

build_iconv() {
  # Debian has no win-iconv; glib's source carries it. Built once here for poppler-cpp and glib
  # (glib is patched below to use it instead of compiling its own copy into gconvert.o).
  cp "$here/iconv.h" "$prefix/include/"
  "$host-gcc-posix" -O2 -c "$src/glib/win_iconv.c" -o "$bld/win_iconv.o"
  "$host-ar" rcs "$prefix/lib/libiconv.a" "$bld/win_iconv.o"
}

build_utf8proc() {
  cmake_package -DUTF8PROC_ENABLE_TESTING=OFF
  # Its .pc names the DLL-building define; a static user needs UTF8PROC_STATIC.
  pc_set libutf8proc.pc Cflags "-I\${includedir} -DUTF8PROC_STATIC"
}

build_cpp-httplib() {
  # The split (compiled) build without OpenSSL: Windows builds reach HTTPS through WinHTTP.
  meson_package -Dcpp-httplib_compile=true -Dcpp-httplib_openssl=disabled \
    -Dcpp-httplib_zlib=enabled -Dcpp-httplib_brotli=disabled -Db_lto=false
  # Its flags change class layouts, so the .pc carries them for every user (meson puts them in
  # Cflags); winsock is not in it.
  grep -q -- '-DCPPHTTPLIB_ZLIB_SUPPORT' "$prefix/lib/pkgconfig/cpp-httplib.pc" ||
    die "cpp-httplib.pc lacks -DCPPHTTPLIB_ZLIB_SUPPORT"
  pc_append cpp-httplib.pc Libs.private "-lws2_32"
}

build_boost() {
  # Headers only: Asio, Beast and what they include (Boost.System is header-only). The tarball
  # keeps each library's headers in libs/<name>/include; merged into one boost/ as Boost's own
  # install does, they are the headers of Debian's libboost1.81-dev (and a few generator
  # scripts that it leaves out). The unpacked tree (over 500 MB) goes once they are copied.
  local d
  mkdir -p "$prefix/include/boost"
  for d in "$src"/libs/*/include/boost "$src"/libs/numeric/*/include/boost; do
    cp -a "$d/." "$prefix/include/boost/"
  done
  rm -rf "$src" "$src.unpacked"
  local version
  version=$(sed -n 's/^#define BOOST_VERSION \([0-9]*\)$/\1/p' "$prefix/include/boost/version.hpp")
  if [ -z "$version" ] || [ ! -f "$prefix/include/boost/beast.hpp" ]; then
    die "boost: headers incomplete"
  fi
  # For the build's pkg-config lookups like every other library; Asio's sockets on Windows need
  # Winsock and its Microsoft extensions (AcceptEx).
  cat >"$prefix/lib/pkgconfig/boost.pc" <<EOF
prefix=$prefix
includedir=\${prefix}/include

Name: boost
Description: Boost's headers (Debian's boost1.81 source package)
Version: $((version / 100000)).$((version / 100 % 1000)).$((version % 100))
Libs: -lws2_32 -lmswsock
Cflags: -I\${includedir}
EOF
}

build_libjpeg-turbo() {
  # Its own GNUInstallDirs takes a relative CMAKE_INSTALL_LIBDIR as relative to the build folder.
  cmake_package -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm
}

build_libpng() {
  cmake_package -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}

build_freetype() {
  cmake_package -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

build_openjpeg() {
  cmake_package -DBUILD_STATIC_LIBS=ON -DBUILD_CODEC=OFF -DBUILD_DOC=OFF
  # A static user must not declare its functions dllimport.
  pc_append libopenjp2.pc Cflags "-DOPJ_STATIC"
}

build_poppler() {
  # The C++ frontend alone, fonts from Windows' own folder, no colour management.
  cmake_package -DENABLE_CPP=ON -DENABLE_GLIB=OFF -DENABLE_GOBJECT_INTROSPECTION=OFF \
    -DENABLE_QT5=OFF -DENABLE_QT6=OFF -DENABLE_UTILS=OFF -DENABLE_BOOST=OFF \
    -DENABLE_LIBCURL=OFF -DENABLE_NSS3=OFF -DENABLE_GPGME=OFF -DENABLE_CMS=none \
    -DENABLE_DCTDECODER=libjpeg -DENABLE_LIBOPENJPEG=openjpeg2 -DFONT_CONFIGURATION=win32 \
    -DBUILD_GTK_TESTS=OFF -DBUILD_QT5_TESTS=OFF -DBUILD_QT6_TESTS=OFF -DBUILD_CPP_TESTS=OFF \
    -DBUILD_MANUAL_TESTS=OFF -DRUN_GPERF_IF_PRESENT=OFF -DENABLE_RELOCATABLE=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON -DCMAKE_DISABLE_FIND_PACKAGE_Cairo=ON \
    -DCMAKE_C_FLAGS="-DOPJ_STATIC" -DCMAKE_CXX_FLAGS="-DOPJ_STATIC"
  # poppler.pc names none of what a static poppler needs.
  pc_set poppler.pc Requires.private "freetype2, libopenjp2, libjpeg, libpng, zlib"
  pc_set poppler.pc Libs.private "-lgdi32"
  pc_append poppler-cpp.pc Libs.private "-liconv"
  # Users include <poppler/cpp/...>, as on Linux where the include folder is the system's.
  pc_append poppler-cpp.pc Cflags "-I\${includedir}"
}

build_qpdf() {
  # qpdf names the library "Advapi32"; MinGW's is libadvapi32.a, and the capital breaks its
  # configure checks on a case-sensitive file system.
  patch_source "$src/CMakeLists.txt" "CMAKE_REQUIRED_LIBRARIES Advapi32" \
    "CMAKE_REQUIRED_LIBRARIES advapi32"
  # The library only: the command line's step that copies DLLs beside it fails when
  # cross-compiling.
  cmake_target=libqpdf cmake_component=dev \
    cmake_package -DBUILD_STATIC_LIBS=ON -DREQUIRE_CRYPTO_NATIVE=ON -DUSE_IMPLICIT_CRYPTO=OFF \
    -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF -DINSTALL_MANUAL=OFF
  # Its secure random numbers come from advapi32.
  pc_append libqpdf.pc Libs.private "-ladvapi32"
}

build_libffi() {
  autotools_package --disable-docs --disable-multi-os-directory
  # Debian's patch drops -L from its .pc (the system folder needs none; the prefix does).
  pc_set libffi.pc Libs "-L\${libdir} -lffi"
}

build_pcre2() {
  cmake_package -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
    -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF \
    -DPCRE2_SUPPORT_LIBREADLINE=OFF
  # Without it pcre2.h declares every function dllimport.
  pc_append libpcre2-8.pc Cflags "-DPCRE2_STATIC"
}

build_expat() {
  src=$src/expat
  # Debian's security patches test "#if XML_DTD == 1"; CMake's config header defines XML_DTD
  # empty.
  patch_source "$src/expat_config.h.cmake" "^#cmakedefine XML_DTD$" "#cmakedefine XML_DTD 1"
  cmake_package -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
  pc_append expat.pc Cflags "-DXML_STATIC"
}

build_glib() {
  # The one iconv of the prefix (see build_iconv) instead of win_iconv.c compiled into glib.
  patch_source "$src/glib/gconvert.c" '^#include "win_iconv.c"$' '#include <iconv.h>'
  patch_source "$src/meson.build" "^  libiconv = \[\]$" "  libiconv = [cc.find_library('iconv')]"
  # Meson runs its configure probes through Wine (the cross file's exe_wrapper).
  meson_package -Dtests=false -Dinstalled_tests=false -Dnls=disabled -Dman=false \
    -Dgtk_doc=false -Dlibmount=disabled -Dselinux=disabled -Dxattr=false -Ddtrace=false \
    -Dsystemtap=false -Dsysprof=disabled -Dlibelf=disabled -Doss_fuzz=disabled
}

build_vips() {
  # The C++ API with JPEG, PNG (libpng) and zlib; every other format and module off.
  meson_package -Dauto_features=disabled -Djpeg=enabled -Dpng=enabled -Dzlib=enabled \
    -Dcplusplus=true -Ddeprecated=false -Dexamples=false -Dintrospection=false -Dvapi=false \
    -Ddoxygen=false -Dgtk_doc=false
  # Meson copies the flag of vips' own build (its config.h) into the .pc of a static library.
  local pc
  for pc in vips.pc vips-cpp.pc; do
    grep -q -- '-DHAVE_CONFIG_H=1' "$prefix/lib/pkgconfig/$pc" || die "$pc: HAVE_CONFIG_H no longer there"
    sed -i 's/ -DHAVE_CONFIG_H=1//' "$prefix/lib/pkgconfig/$pc"
  done
}

# ---------------------------------------------------------------------------------------------
# Stamp, build, smoke test
# ---------------------------------------------------------------------------------------------

# The smoke program writes its PDF with the tests' own builder, which writes through the tests'
# file helpers.
smoke_units=("$here/smoke.cpp" "$root/tests/support/pdf_builder.cpp" "$root/tests/support/temp_dir.cpp")
smoke_sources=("${smoke_units[@]}" "$root/tests/support/pdf_builder.h" "$root/tests/support/temp_dir.h")

prefix_stamp() {
  {
    echo "prefix $prefix"
    (cd "$root" && sha256sum scripts/windows-deps.sh cmake/mingw-w64-x86_64.cmake &&
      find scripts/windows-deps -maxdepth 1 -type f ! -name smoke.cpp | sort | xargs sha256sum)
    dpkg-query -W -f='${Package} ${Version}\n' gcc-mingw-w64-x86-64-posix \
      g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev
    cat "$top/versions.txt"
  } | sha256sum | cut -d' ' -f1
}

smoke_stamp() { { cat "$prefix/.stamp"; sha256sum "${smoke_sources[@]}"; } | sha256sum | cut -d' ' -f1; }

wine_dir=
start_wine() {
  [ -n "$wine_dir" ] && return 0
  wine_dir=$(mktemp -d /tmp/orvane-windows-deps-wine.XXXXXX)
  export WINEPREFIX=$wine_dir/prefix WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
}
stop_wine() {
  [ -n "$wine_dir" ] || return 0
  wineserver -k 2>/dev/null || true
  rm -rf "$wine_dir"
}
trap stop_wine EXIT
trap 'exit 130' INT TERM

build_all() {
  if [ "$resume" = 0 ]; then rm -rf "$prefix" "$builds" "$sources"; fi
  mkdir -p "$prefix/lib/pkgconfig" "$builds" "$sources"
  rm -f "$prefix/.stamp" "$prefix/.smoke"
  write_toolchains
  start_wine
  local i n=${#names[@]} name s kind version t0 rc
  for ((i = 0; i < n; i++)); do
    name=${names[$i]} s=${srcs[$i]} kind=${kinds[$i]}
    if [ "$s" = - ]; then version=$("version_$name"); else version=$(version_of "$s"); fi
    printf 'windows-deps: [%2d/%d] %-14s %-28s %-9s ' $((i + 1)) "$n" "$name" "$version" "$kind"
    if [ "$resume" = 1 ] && [ -f "$builds/$name/.done" ]; then
      echo "built before"
      continue
    fi
    rm -rf "${builds:?}/$name" && mkdir -p "$builds/$name"
    src=
    if [ "$s" != - ]; then unpack "$s"; src=$sources/$s; fi
    bld=$builds/$name
    t0=$SECONDS
    set +e
    (set -e; cd "$bld" && "build_$name") >"$logs/$name.log" 2>&1
    rc=$?
    set -e
    if [ "$rc" != 0 ]; then
      echo "FAILED"
      tail -n 40 "$logs/$name.log" | mask_hosts >&2
      die "$name failed (exit status $rc); its log: build/windows-deps/logs/$name.log"
    fi
    echo "$((SECONDS - t0)) s"
    touch "$builds/$name/.done"
  done
  # The packages' programs and documents are of no use here.
  rm -rf "${prefix:?}/bin" "$prefix/share" "$prefix"/lib/*.la
}

allowed_dlls='^(kernel32|msvcrt|user32|gdi32|advapi32|ws2_32|mswsock|ole32|oleaut32|shell32|shlwapi|dnsapi|iphlpapi|winmm|crypt32|bcrypt|rpcrt4|secur32|userenv|version|comdlg32|api-ms-win-[a-z0-9-]+)\.dll$'

run_smoke() {
  local dir=$top/smoke log=$logs/smoke.log mods="poppler-cpp libqpdf vips-cpp libutf8proc cpp-httplib boost"
  rm -rf "$dir" && mkdir -p "$dir"
  local cflags libs
  cflags=$(pkg-config --static --cflags $mods | sed 's/-I/-isystem /g')
  libs=$(pkg-config --static --libs $mods)
  # shellcheck disable=SC2086
  if ! "$host-g++-posix" -std=c++20 -O1 -Wall -Wextra -Werror -DPOINTERHOLDER_TRANSITION=4 \
    -DBOOST_ASIO_NO_DEPRECATED -DBOOST_BEAST_USE_STD_STRING_VIEW \
    -I"$root/tests" $cflags \
    "${smoke_units[@]}" -o "$dir/smoke.exe" -static $libs \
    >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    die "smoke test: the link failed; its log: build/windows-deps/logs/smoke.log"
  fi
  local dlls bad
  dlls=$("$host-objdump" -p "$dir/smoke.exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  bad=$(echo "$dlls" | tr 'A-Z' 'a-z' | grep -Ev "$allowed_dlls" || true)
  [ -z "$bad" ] || die "smoke test: smoke.exe needs non-system DLLs: $(echo $bad)"
  start_wine
  if ! (cd "$dir" && timeout 300 "$wine" smoke.exe) >"$dir/output.txt" 2>>"$log"; then
    cat "$dir/output.txt" >&2
    die "smoke test: smoke.exe failed under Wine; its log: build/windows-deps/logs/smoke.log"
  fi
  tr -d '\r' <"$dir/output.txt" | sed 's/^/windows-deps:   /'
  [ "$(grep -c '^OK ' "$dir/output.txt")" -ge 6 ] || die "smoke test: fewer OK lines than expected"
  say "smoke.exe $(du -h "$dir/smoke.exe" | cut -f1), DLLs: $(echo $dlls)"
}

mkdir -p "$top" "$logs"
if [ "$refresh" = 1 ] || ! lists_fresh; then
  apt_update
  look_up_versions
elif ! versions_complete; then
  write_source_list
  look_up_versions
fi
[ -f "$top/versions.txt" ] || die "no versions.txt"

export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR

stamp=$(prefix_stamp)
if [ "$rebuild" = 0 ] && [ "$resume" = 0 ] && [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$stamp" ]; then
  say "prefix up to date (its stamp matches): reused"
else
  [ -f "$prefix/.stamp" ] && say "the script, its files or a source version changed: building the prefix again"
  say "building ${#names[@]} packages with $jobs jobs into build/windows-deps/prefix"
  build_all
  echo "$stamp" >"$prefix/.stamp"
fi

if [ -f "$prefix/.smoke" ] && [ "$(cat "$prefix/.smoke")" = "$(smoke_stamp)" ]; then
  say "smoke test passed on this prefix before and is unchanged: not run again"
else
  say "smoke test: linking scripts/windows-deps/smoke.cpp statically and running it under Wine"
  run_smoke
  smoke_stamp >"$prefix/.smoke"
fi

say "prefix: $prefix"
say "static libraries: $(du -cb "$prefix"/lib/*.a | tail -1 | cut -f1 | numfmt --to=iec) in $(ls "$prefix"/lib/*.a | wc -l) files"
say "done in $((SECONDS - started)) s"
