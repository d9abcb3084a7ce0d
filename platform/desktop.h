/*
 * desktop.h --
 *
 *	The platform layer's calls that go through Tcl (its system encoding,
 *	its form of UTF-8): a path from the toolkit as the file system's path
 *	and as narrow text, UTF-16 on Windows, and handing an address to the
 *	browser. Kept out of the core library, in logdesktop
 *	(posix_desktop.cpp, windows_desktop.cpp), which the program, the floor
 *	program and the tests of these calls link; on Windows so does the
 *	window library, and with it everything that links that.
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
 *	A path from the toolkit (UTF-8) as the file system's, and as narrow
 *	text for standard output in Tcl's system encoding (after
 *	Tcl_FindExecutable). tonarrow(u) is the bytes of narrowpath(topath(u)),
 *	which a pass's reports name its files in.
 */
std::filesystem::path topath(std::string_view utf8);
std::string tonarrow(std::string_view utf8);

#ifdef _WIN32
/*
 * utf16 --
 *
 *	Text from the toolkit, UTF-8 as Tcl writes it, as UTF-16: the one
 *	conversion of the Windows side (paths, addresses, windows' names),
 *	made by Tcl (Tcl_WinUtfToTChar). Tcl's own forms are taken too: C0 80
 *	for NUL, a character above U+FFFF as two 3-byte surrogates.
 *
 *	Invalid input: a byte that begins none of these (a stray continuation
 *	byte, a cut lead byte, an overlong form but C0 80) is the character of
 *	its own value, as in Latin-1 (0xFF gives U+00FF), as Tcl reads it, and
 *	what follows is read afresh. Nothing is dropped; it never fails.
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
 *	Hands url to the user's default browser (xdg-open; ShellExecute on
 *	Windows) without waiting and without a shell; the browser picks window
 *	or tab. Failure is silent.
 */
void openaddress(const char *url);

} // namespace platform
