/*
 * platform.h --
 *
 *	What differs between Windows and POSIX in the filter core: what the
 *	system's narrow text code set is, the native line end, opening and
 *	cutting files, the narrow form of a path, and the process's start.
 *	posix.cpp and windows.cpp implement it, in the library logplatform,
 *	under the core library logcore; neither links the toolkit;
 *	what goes through Tcl is in desktop.h. It says what the text is and
 *	knows nothing of what a pass keeps: the decoders and the keep test
 *	are built on it in logfilter/.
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
 *	Process-wide set-up, before anything else runs: the locale from the
 *	user's settings (POSIX), a closed pipe on standard output or error
 *	is not fatal, nor is a write beyond the file-size limit (POSIX),
 *	where the toolkit's script library lies (Windows).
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
 * A code set, and what holds of its fields (wellformed checks it;
 * currentcodeset asserts it of what it gives, and the keep test of the code
 * set it is given): name is never empty; only a single-byte code set has
 * bytes in defined, and it has some; codepage is 0 on POSIX, and on
 * Windows names the code page of a multibyte code set, the one kind that
 * decodechar decodes.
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
 * currentcodeset --
 *
 *	The platform's narrow text code set as it is now: the codeset of the
 *	locale on POSIX, the ANSI code page on Windows. Logs are read in it.
 *	codesetname gives its name alone.
 */
codeset currentcodeset();
std::string codesetname();

/*
 * decodechar --
 *
 *	Decodes the one character that starts p[0..n) strictly in cs, a
 *	multibyte code set; ms carries the shift state (POSIX), zeroed at the
 *	start of a line.
 *
 * Results:
 *	Its length in bytes, 1 or more, with c set to its code: for ASCII
 *	characters their own code, for others a value above 0x7F or -1. 0
 *	when p[0..n) holds only the start of a character (ms is then as it
 *	was). -1 when the bytes are no character of cs.
 */
int decodechar(const codeset &cs, const char *p, std::size_t n, std::mbstate_t &ms, long &c);

/*
 * narrowpath --
 *
 *	A path as narrow text, for reports: the same bytes standard output
 *	gets for it (tonarrow in desktop.h), so that both name a file alike.
 *	On POSIX the bytes the file system holds, which are text in the
 *	locale's code set; on Windows the ANSI code page, where a character
 *	it has no form for becomes '?'.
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
 * Files: opened in binary mode and unbuffered (both platforms), closed by
 * their deleter. Unbuffered, an fwrite has reached the file when it
 * returns, so a writer that counts what it wrote knows the file's size
 * and can cut it back with truncateto after a write that failed: the
 * output is cut back that way, and needs it. Reads go straight into the
 * caller's buffer.
 */
using file = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

/*
 * openinput --
 *
 *	Opens an existing file for reading, without locking out other
 *	readers and writers. createoutput creates a new file for appending;
 *	it fails if anything at all, a link included, is at the path, and
 *	never writes through a link. On Windows no other program may open the
 *	output for writing while it is open. Both return an empty file and
 *	set errno on failure.
 */
file openinput(const std::filesystem::path &p);
file createoutput(const std::filesystem::path &p);

/* Cuts a file to a size; false and errno on failure. */
bool truncateto(std::FILE *f, std::uint64_t size);

} // namespace platform
