#!/bin/sh
# package-test.sh BUILD SOURCE RUNNER TOOLCHAIN|- C_FLAGS [PYTHON [PRELOAD]]
# Installs BUILD into a temporary prefix, checks the layout, builds a consumer
# against it with find_package(kovyrmgr) and another with pkg-config, and runs
# them on an empty machine (through RUNNER, bin/kovyr-machine.sh). Then it
# installs the simulator component and walks the README's "Try it without
# hardware" from the installed tree alone, a program of its own and (on the host,
# with PYTHON) the Python package included. PRELOAD is what an interpreter must
# preload to host a library built with sanitizers.
set -eu
build=$1 source=$2 runner=$3 toolchain=$4 cflags=$5 python=${6:-} preload=${7:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

if [ "$toolchain" = - ]; then
  windows=0
  files="bin/vyrls lib/kovyrmgr.so lib/libhostwin.so"
else
  windows=1
  files="bin/kovyrmgr.dll bin/vyrls.exe bin/vyrview.exe lib/libkovyrmgr.dll.a lib/kovyrmgr.lib"
fi
for file in $files include/kovyrmgr.h include/kovyrmgr.hpp include/kovyrplugin.h lib/cmake/kovyrmgr/kovyrmgrConfig.cmake \
            lib/cmake/kovyrmgr/kovyrmgrConfigVersion.cmake lib/pkgconfig/kovyrmgr.pc \
            share/doc/kovyrmgr/README.md share/doc/kovyrmgr/LICENSE share/kovyrmgr/vyrls.schema.json; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
# The plain install is the product (and vyrls' JSON Schema): no stand-in, no example machine.
for file in bin/kopcibrd.dll bin/kopcibrd.so bin/kovyr-machine.sh share/kovyrmgr/machines share/kovyrmgr/alerts; do
  [ ! -e "$prefix/$file" ] || fail "$file is installed without the simulator component"
done

exports="vyrManager_initialize vyrManager_finalize vyrManager_waitForNotification vyrManager_getDeviceHandle
         vyrManager_getDeviceHandles vyrManager_getDeviceAttributeI32 vyrManager_getDeviceAttributeUTF8"
if [ $windows = 1 ]; then
  # A COFF import library: an import thunk and an __imp_ pointer for each export.
  llvm-nm "$prefix/lib/kovyrmgr.lib" > "$work/lib.txt" 2>&1 || fail "llvm-nm cannot read kovyrmgr.lib"
  for name in $exports; do
    grep -q " T $name\$" "$work/lib.txt" || fail "kovyrmgr.lib has no thunk for $name"
    grep -q " T __imp_$name\$" "$work/lib.txt" || fail "kovyrmgr.lib has no __imp_$name"
  done
  grep -q "__IMPORT_DESCRIPTOR_kovyrmgr" "$work/lib.txt" || fail "kovyrmgr.lib does not import from kovyrmgr.dll"
  llvm-objdump -a "$prefix/lib/kovyrmgr.lib" | grep -q 'file format coff-x86-64' || fail "kovyrmgr.lib is not x86-64 COFF"
fi

toolchain_option=""
[ $windows = 1 ] && toolchain_option="-DCMAKE_TOOLCHAIN_FILE=$toolchain"
cmake -S "$source/tests/package/consumer" -B "$work/consumer" $toolchain_option -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" \
      -DCMAKE_PREFIX_PATH="$prefix" > "$work/configure.log" 2>&1 \
  || { cat "$work/configure.log"; fail "the consumer does not configure"; }
cmake --build "$work/consumer" > "$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the consumer does not build"; }

if [ $windows = 1 ]; then
  cc=x86_64-w64-mingw32-gcc-posix
  exe=.exe
else
  cc=${CC:-cc}
  exe=""
fi
pc_flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs kovyrmgr) || fail "pkg-config kovyrmgr"
mkdir "$work/pc"
# shellcheck disable=SC2086
$cc $cflags -o "$work/pc/consumer$exe" "$source/tests/package/consumer/consumer.c" $pc_flags -static-libgcc \
  || fail "the consumer does not build with pkg-config"

consumers="$work/consumer $work/pc"
if [ $windows = 1 ]; then
  # The MSVC import library links with the GNU linker too, which proves its thunks.
  mkdir "$work/lib"
  $cc -o "$work/lib/consumer.exe" "$source/tests/package/consumer/consumer.c" -I"$prefix/include" \
      "$prefix/lib/kovyrmgr.lib" -static-libgcc || fail "the consumer does not link with kovyrmgr.lib"
  consumers="$consumers $work/lib"
fi

# The bridge driver library belongs to the machine: put the build's stand-in
# where the loader looks, and the installed library beside each program.
machine="$source/tests/package/empty-machine.reg"
for dir in $consumers; do
  if [ $windows = 1 ]; then
    cp "$prefix/bin/kovyrmgr.dll" "$build/bin/kopcibrd.dll" "$dir/"
    "$runner" "$machine" -- "$dir/consumer$exe" > "$work/output.txt" || fail "$dir/consumer$exe: $(cat "$work/output.txt")"
    output=$(tr -d '\r' < "$work/output.txt")
  else
    # The program finds the library by its run path; the library finds the bridge library on PATH.
    mkdir -p "$work/platform"
    cp "$build/bin/kopcibrd.so" "$work/platform/"
    output=$(PATH="$work/platform:$PATH" "$runner" "$machine" -- "$dir/consumer") \
      || fail "$dir/consumer: $output"
  fi
  [ "$output" = "session 1: 0 devices" ] || fail "$dir/consumer said: $output"
done

# --- Try it without hardware: the simulator kit, from the installed tree alone.
cmake --install "$build" --prefix "$prefix" --component simulator > "$work/install-simulator.log" \
  || { cat "$work/install-simulator.log"; fail "cmake --install --component simulator"; }
if [ $windows = 1 ]; then
  suffix=.dll vyrls=vyrls.exe
  files="bin/kovyr-wine-run.sh"
  # The installed runner uses Wine's prefix variable; the build's prefix is ours to use.
  WINEPREFIX="$build/wineprefix"
  export WINEPREFIX
else
  suffix=.so vyrls=vyrls
  files=""
fi
for file in $files bin/kovyr-machine.sh bin/kopcibrd$suffix bin/sampleplugin$suffix \
            bin/kovyrtestplugin_a$suffix share/kovyrmgr/machines/daisy-chain.reg \
            share/kovyrmgr/machines/expected/daisy-chain.txt share/kovyrmgr/sampleplugin/sampleplugin.c \
            share/kovyrmgr/testplugin.md share/kovyrmgr/bridge-standin.md; do
  [ -e "$prefix/$file" ] || fail "$file is not installed by the simulator component"
done

# Output of an installed program on a machine, without the CR of Windows lines.
run_installed() {
  "$prefix/bin/kovyr-machine.sh" "$@" > "$work/run.raw" 2> "$work/run.err" \
    || fail "kovyr-machine.sh $*: $(cat "$work/run.err")"
  tr -d '\r' < "$work/run.raw"
}
cd "$prefix"
run_installed share/kovyrmgr/machines/daisy-chain.reg -- $vyrls --version \
  | grep -q '^kovyrmgr [0-9.]* (file version of .*kovyrmgr\.\(dll\|so\))$' \
  || fail "installed vyrls --version names no file version of the library: $(cat "$work/run.raw")"
for machine in daisy-chain external-plugin; do
  run_installed share/kovyrmgr/machines/$machine.reg -- $vyrls > "$work/$machine.txt"
  diff -u share/kovyrmgr/machines/expected/$machine.txt "$work/$machine.txt" \
    || fail "installed vyrls on $machine differs from its expected output"
done

# A program of one's own beside nothing of the kit, run as the README says: bin/ on PATH
# (WINEPATH under Wine) and nothing else; and Python on the host, the package standing in
# for an installed one.
mkdir "$work/own"
cp "$work/pc/consumer$exe" "$work/own/"
if [ $windows = 1 ]; then
  own=$(WINEPATH="Z:$PWD/bin" bin/kovyr-machine.sh share/kovyrmgr/machines/daisy-chain.reg -- "$work/own/consumer.exe" \
        | tr -d '\r') || fail "own program under Wine: $own"
else
  own=$(PATH="$PWD/bin:$PATH" bin/kovyr-machine.sh share/kovyrmgr/machines/daisy-chain.reg -- "$work/own/consumer") \
    || fail "own program on the host: $own"
fi
[ "$own" = "session 1: 4 devices" ] || fail "own program said: $own"
if [ $windows = 0 ] && [ -n "$python" ]; then
  KOVYRMGR_LIBRARY="$PWD/lib/kovyrmgr.so" PATH="$PWD/bin:$PATH" PYTHONPATH="$source/bindings/python" \
    PYTHONDONTWRITEBYTECODE=1 LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0 \
    bin/kovyr-machine.sh share/kovyrmgr/machines/daisy-chain.reg -- "$python" -m kovyrmgr > "$work/python.json" \
    || fail "python -m kovyrmgr on the installed tree"
  # All but the link members, which vyrls reads from the device tree and the package does not.
  grep -v '^      "link": ' share/kovyrmgr/machines/expected/daisy-chain.json > "$work/vyrls.json"
  diff -u "$work/vyrls.json" "$work/python.json" \
    || fail "python -m kovyrmgr on the installed tree differs from vyrls --json"
fi

# The vendor's own plug-in (here the sample, built from the installed tree) on a copied machine.
if [ $windows = 1 ]; then
  x86_64-w64-mingw32-gcc-posix -shared -I include -o bin/myplugin.dll share/kovyrmgr/sampleplugin/sampleplugin.c \
    -static-libgcc || fail "the vendor plug-in does not build from the installed tree"
else
  ${CC:-cc} $cflags -shared -fPIC -I include -o bin/myplugin.so share/kovyrmgr/sampleplugin/sampleplugin.c \
    || fail "the vendor plug-in does not build from the installed tree"
fi
sed 's/"sampleplugin.dll"/"myplugin.dll"/' share/kovyrmgr/machines/external-plugin.reg > "$work/my-machine.reg"
run_installed "$work/my-machine.reg" -- $vyrls --check | grep -q '^  Sample: usable, "myplugin.dll"$' \
  || fail "vyrls --check does not find the vendor plug-in: $(cat "$work/run.raw")"
run_installed "$work/my-machine.reg" -- $vyrls > "$work/my-machine.txt"
diff -u share/kovyrmgr/machines/expected/external-plugin.txt "$work/my-machine.txt" \
  || fail "installed vyrls with the vendor plug-in differs from the sample's output"
echo "installed layout, every consumer, the simulator kit and a program of one's own: passed"
