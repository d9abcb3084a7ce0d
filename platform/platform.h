/*
 * platform.h --
 *
 *	What differs between Windows and POSIX under the filter core: the
 *	narrow code set, the line end, opening and cutting files, a path as
 *	narrow text, the process's start. posix.cpp and windows.cpp, the
 *	library logplatform; no toolkit (what goes through Tcl is desktop.h).
 *	It knows nothing of what a pass keeps.
 */

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace platform
{

/* The line end every kept line is written with. */
#ifdef _WIN32
inline constexpr std::string_view eol = "\r\n";
#else
inline constexpr std::string_view eol = "\n";
#endif

/*
 * start --
 *
 *	Process-wide set-up, before anything else runs. POSIX: the user's
 *	locale; SIGPIPE and SIGXFSZ not fatal. Windows: where Tcl's and Tk's
 *	script libraries lie; a standard stream without a handle goes to NUL.
 */
void start();

/*
 * The kinds of narrow code set. In the first three a byte below 0x80 is
 * always the ASCII character of that code, never part of another one;
 * in a multibyte code set it may be the second byte of a character.
 */
enum class codekind {
    utf8,       /* UTF-8 */
    ascii,      /* ASCII: the bytes below 0x80 and no other */
    singlebyte, /* one byte a character; codeset::defined says which */
    multibyte,  /* anything else: decodechar takes it character by character */
};

/*
 * A code set. wellformed() is its invariant (asserted by currentcodeset
 * and the keep test): a name; bytes in defined only in, and always in, a
 * single-byte code set; codepage 0 on POSIX, and on Windows set for a
 * multibyte code set, the kind decodechar decodes.
 */
struct codeset {
    codekind kind;
    std::string name;  /* for reports: "UTF-8", "ISO-8859-1", "cp932", ... */
    bool defined[256]; /* singlebyte: the bytes that are characters */
    unsigned codepage; /* Windows: the code page decodechar decodes; else 0 */
};

inline bool
wellformed(const codeset &cs)
{
    bool any = false;
    for (bool d : cs.defined)
        any = any || d;
#ifdef _WIN32
    bool page = cs.kind != codekind::multibyte || cs.codepage != 0;
#else
    bool page = cs.codepage == 0;
#endif
    return !cs.name.empty() && any == (cs.kind == codekind::singlebyte) && page;
}

/*
 * currentcodeset, codesetname --
 *
 *	The narrow code set logs are read in, and its name alone: the locale's
 *	CODESET on POSIX, the ANSI code page on Windows.
 */
codeset currentcodeset();
std::string codesetname();

/*
 * decodechar --
 *
 *	Decodes the character that starts p[0..n) strictly in cs, a multibyte
 *	code set; ms is the shift state (POSIX), zeroed at a line's start.
 *
 * Results:
 *	Its length, 1 or more, with c its code (an ASCII character's own, else
 *	above 0x7F or -1); 0 when p[0..n) holds only a character's start (ms
 *	unchanged); -1 when the bytes are no character of cs.
 */
int decodechar(const codeset &cs, const char *p, std::size_t n, std::mbstate_t &ms, long &c);

/*
 * narrowpath --
 *
 *	A path as narrow text for reports, the bytes standard output gets for
 *	it (desktop.h's tonarrow): on POSIX the file system's bytes, on Windows
 *	the ANSI code page, '?' for a character it lacks.
 */
std::string narrowpath(const std::filesystem::path &p);

/*
 * longpath --
 *
 *	The path the file calls below give the system for p. On Windows, a
 *	path whose full form (GetFullPathNameW: relative to the current
 *	folder, '/' as '\', "." and ".." resolved) has MAX_PATH characters
 *	or more, in the extended-length form ("\\?\C:\...",
 *	"\\?\UNC\server\share\..."), which the system takes at any length
 *	without the program declaring itself aware of long paths; p itself
 *	otherwise, and on POSIX. Reports name p as the user gave it.
 */
std::filesystem::path longpath(const std::filesystem::path &p);

/*
 * samefile --
 *
 *	Whether a and b are one file (through a link too); false when either
 *	cannot be looked at. removeregular removes a regular file, or a link
 *	to one, at p, and leaves anything else (nothing, a folder, a device,
 *	a link to either or to nothing); it gives the error of a removal that
 *	failed.
 */
bool samefile(const std::filesystem::path &a, const std::filesystem::path &b);
std::error_code removeregular(const std::filesystem::path &p);

/*
 * Files: binary and unbuffered, closed by their deleter. Unbuffered, an
 * fwrite has reached the file when it returns, so the writer knows the
 * output's size and can cut it back with truncateto after a failed write.
 */
using file = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

/*
 * openinput, createoutput --
 *
 *	openinput opens an existing file for reading, locking out no one.
 *	createoutput creates a new file for appending; it fails if anything,
 *	a link included, is at the path. On Windows no other program may
 *	open the output for writing while it is open. Both give an empty file
 *	and set errno on failure.
 */
file openinput(const std::filesystem::path &p);
file createoutput(const std::filesystem::path &p);

/* Cuts a file to a size; false and errno on failure. */
bool truncateto(std::FILE *f, std::uint64_t size);

} // namespace platform
