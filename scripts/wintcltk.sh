# The recipe of the static Tcl/Tk for Windows that scripts/windows.sh
# builds and keeps in its cache, and the name of that cache; windows.sh
# sources it once the versions, the cross tools and $host are known, and so
# does the test of the cache keys (tests/cache_key_test.sh).

# buildtcltk WORK PREFIX: fetches the Tcl and Tk sources into WORK and
# installs into PREFIX their static libraries, headers, script libraries,
# Tk's base resources and both licences; false, with the end of the failing
# step's log on standard error, when a step fails.
tclflags=(--host=$host --build="$(dpkg-architecture -qDEB_BUILD_GNU_TYPE)" --enable-64bit
  --enable-threads --disable-shared)
buildtcltk()
{
  local work=$1 prefix=$2 tclsrc tksrc
  (cd "$work" && "${apt[@]}" source -qq "tcl8.6=$tclver" "tk8.6=$tkver" >"$work/source.log" 2>&1) ||
    { cat "$work/source.log" >&2; return 1; }
  tclsrc=$(echo "$work"/tcl8.6-*/)
  tksrc=$(echo "$work"/tk8.6-*/)
  # Only the static libraries, their headers and the script libraries:
  # no shells, no DLLs. make install-libraries runs the native tclsh.
  (cd "$tclsrc/win" &&
    ./configure "${tclflags[@]}" --prefix="$prefix" >"$work/tcl-configure.log" 2>&1 &&
    make -j"$jobs" "$(mkvar TCL_LIB_FILE)" "$(mkvar TCL_STUB_LIB_FILE)" \
      >"$work/tcl-make.log" 2>&1 &&
    make install-libraries TCL_EXE=tclsh8.6 >"$work/tcl-install.log" 2>&1 &&
    cp "$(mkvar TCL_LIB_FILE)" "$(mkvar TCL_STUB_LIB_FILE)" "$prefix/lib/") ||
    { tail -n 40 "$work"/tcl-*.log >&2; return 1; }
  say "Tcl built"
  (cd "$tksrc/win" &&
    ./configure "${tclflags[@]}" --prefix="$prefix" --with-tcl="$tclsrc/win" \
      >"$work/tk-configure.log" 2>&1 &&
    make -j"$jobs" "$(mkvar TK_LIB_FILE)" "$(mkvar TK_STUB_LIB_FILE)" TCL_EXE=tclsh8.6 \
      >"$work/tk-make.log" 2>&1 &&
    make install-libraries TCL_EXE=tclsh8.6 >"$work/tk-install.log" 2>&1 &&
    cp "$(mkvar TK_LIB_FILE)" "$(mkvar TK_STUB_LIB_FILE)" "$prefix/lib/") ||
    { tail -n 40 "$work"/tk-*.log >&2; return 1; }
  # Tk's base resources (cursors, icon, dialog templates) go into the exe.
  mkdir -p "$prefix/rc" && cp -r "$tksrc/win/rc/." "$prefix/rc/" &&
    cp "$tclsrc/license.terms" "$prefix/tcl-license.terms" &&
    cp "$tksrc/license.terms" "$prefix/tk-license.terms"
}
# mkvar NAME: the value of NAME in the Makefile here.
mkvar()
{
  sed -n "s/^$1[[:space:]]*=[[:space:]]*//p" Makefile
}
# tcltkcache: the folder of the cache of Tcl/Tk in $cache, keyed by the
# sources' and compilers' versions ($tclver, $tkver, $gccver, $crtver) and
# by the recipe: the build functions as bash reads them, the flags and the
# tools.
tcltkcache()
{
  echo "$cache/$(cachename win-tcltk "$tclver" "$tkver" "$(recipekey "$gccver" "$crtver" \
    "$(declare -f buildtcltk mkvar)" "$(declare -p tclflags)" "$CC $CXX $RC $AR $RANLIB")")"
}
