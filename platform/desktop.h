/*
 * desktop.h --
 *
 *	What differs between Windows and POSIX on the window's side of the
 *	platform layer, where text comes from the toolkit: a path as the
 *	toolkit gives it, as the file system's path and as narrow text for
 *	standard output, text as UTF-16 on Windows, and handing an address to
 *	the browser. These go
 *	through Tcl (its system encoding, its own form of UTF-8), so they are
 *	kept out of the core library: posix_desktop.cpp and
 *	windows_desktop.cpp implement them, in the library logdesktop, which
 *	only the program and the tests of these calls link.
 */

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform
{

/*
 * topath, tonarrow --
 *
 *	A path as the toolkit gives it (UTF-8) as the file system's path, and
 *	as narrow text for standard output. Tcl must have been started
 *	(Tcl_FindExecutable): its system encoding gives the narrow form.
 *	tonarrow(u) is the same bytes as narrowpath(topath(u)) (platform.h),
 *	which the reports of a pass name its files in.
 */
std::filesystem::path topath(std::string_view utf8);
std::string tonarrow(std::string_view utf8);

#ifdef _WIN32
/*
 * utf16 --
 *
 *	Text from the toolkit, UTF-8 as Tcl writes it, as the system's UTF-16:
 *	the one conversion of the Windows side, for paths, addresses and the
 *	names of windows alike, made by Tcl itself. Besides UTF-8, Tcl's own
 *	forms are taken: C0 80 for NUL, and a character above U+FFFF as two
 *	surrogates of three bytes each.
 *
 *	Invalid input: a byte that begins none of these sequences (a stray
 *	continuation byte, a lead byte cut short, an overlong form other than
 *	C0 80) stands for the one character of its own value, as in Latin-1
 *	(0xFF gives U+00FF), as Tcl reads it; the bytes after it are read
 *	afresh. Nothing is dropped and the call never fails.
 *
 * Results:
 *	The UTF-16 text.
 */
std::wstring utf16(std::string_view utf8);

/*
 * startcom --
 *
 *	COM on the calling thread, apartment-threaded (the shell and the
 *	accessibility services want it so), started at the first call.
 *
 * Results:
 *	Whether it runs.
 */
bool startcom();
#endif

/*
 * openaddress --
 *
 *	Hands an address to the user's default web browser (xdg-open, the
 *	Windows shell), without waiting and without a shell of commands. The
 *	browser decides whether it opens a window or a tab. Failure is
 *	silent.
 */
void openaddress(const char *url);

} // namespace platform
