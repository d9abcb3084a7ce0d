/*
 * windows.cpp --
 *
 *	The core's platform layer on 64-bit Windows. The narrow encoding is
 *	the system's ANSI code page: a double-byte page is decoded strictly by
 *	the system's own converter, a single-byte one checked against a table
 *	that converter made once, and 65001 by the strict UTF-8 check of the
 *	filter core; the line end is CR LF; paths reach the file system as wide
 *	strings. The toolkit's script library is found beside the program's
 *	own exe, in lib/.
 */

#include "platform.h"

#include <windows.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <vector>

namespace platform
{

namespace
{

/* The folder of the program's own exe. */
std::filesystem::path
exedir()
{
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0)
            return {};
        if (n < buf.size())
            return std::filesystem::path(std::wstring(buf.data(), n)).parent_path();
        buf.resize(buf.size() * 2);
    }
}

/* Sets a variable of the process environment, for Win32 and the C library alike. */
void
setenvw(const wchar_t *name, const std::wstring &value)
{
    SetEnvironmentVariableW(name, value.c_str());
    _wputenv_s(name, value.c_str());
}

/* A standard stream with no handle behind it goes to NUL, so writes to it are harmless. */
void
nostream(DWORD which, std::FILE *f)
{
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || _fileno(f) < 0)
        std::freopen("NUL", "wb", f);
}

} // namespace

/*
 * start --
 *
 *	Points Tcl and Tk at the script library beside the exe, whatever the
 *	environment said: lib/tcl8.6 and lib/tk8.6. This must come before the
 *	first call into Tcl, whose Tcl_FindExecutable looks for the library
 *	to load the system encoding; without it the ANSI code page is lost.
 *	A GUI program usually has no standard output or error: those are then
 *	opened on NUL.
 */
void
start()
{
    std::filesystem::path dir = exedir();
    if (!dir.empty()) {
        setenvw(L"TCL_LIBRARY", (dir / L"lib" / L"tcl8.6").wstring());
        setenvw(L"TK_LIBRARY", (dir / L"lib" / L"tk8.6").wstring());
    }
    nostream(STD_OUTPUT_HANDLE, stdout);
    nostream(STD_ERROR_HANDLE, stderr);
}

std::string
codesetname()
{
    return "cp" + std::to_string(GetACP());
}

/*
 * currentcodeset --
 *
 *	The ANSI code page: 65001 is UTF-8; a single-byte code page has every
 *	byte tried through the system's converter; any other (932, 936, 949,
 *	950) is multibyte.
 */
codeset
currentcodeset()
{
    UINT cp = GetACP();
    CPINFO ci;
    codeset cs{codekind::multibyte, codesetname(), {}, cp};

    if (cp == CP_UTF8) {
        cs.kind = codekind::utf8;
    } else if (GetCPInfo(cp, &ci) && ci.MaxCharSize == 1) {
        cs.kind = codekind::singlebyte;
        for (int b = 0; b < 256; b++) {
            char c = static_cast<char>(b);
            wchar_t w[2];
            cs.defined[b] = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, &c, 1, w, 2) > 0;
        }
    }
    assert(wellformed(cs));
    return cs;
}

/*
 * decodechar --
 *
 *	A double-byte code page: a lead byte (IsDBCSLeadByteEx) and the byte
 *	after it are one character, any other byte is one on its own, and
 *	each character must convert under MB_ERR_INVALID_CHARS. A trail byte
 *	can look like an ASCII letter: in cp932 "\x81" "f" is one character,
 *	and its code is no letter's. A lead byte at the end of p[0..n) is a
 *	character cut off.
 */
int
decodechar(const codeset &cs, const char *p, std::size_t n, std::mbstate_t &, long &c)
{
    auto u = reinterpret_cast<const unsigned char *>(p);
    int len = 1;

    if (u[0] < 0x80) {
        c = u[0];
        return 1;
    }
    if (IsDBCSLeadByteEx(cs.codepage, u[0])) {
        if (n < 2)
            return 0;
        len = 2;
    }
    wchar_t w[2];
    if (MultiByteToWideChar(cs.codepage, MB_ERR_INVALID_CHARS, p, len, w, 2) <= 0)
        return -1;
    c = -1;
    return len;
}

/*
 * narrowpath --
 *
 *	The wide path in the ANSI code page, as standard output gets it
 *	(tonarrow, windows_desktop.cpp, converts through here): without
 *	best-fit characters, which might name another file, unless the code
 *	page is UTF-8, which has every character.
 */
std::string
narrowpath(const std::filesystem::path &p)
{
    const std::wstring &w = p.native();
    if (w.empty())
        return {};
    UINT cp = GetACP();
    DWORD flags = cp == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int wn = static_cast<int>(w.size());
    int n = WideCharToMultiByte(cp, flags, w.data(), wn, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(cp, flags, w.data(), wn, s.data(), n, nullptr, nullptr);
    return s;
}

/*
 * longpath --
 *
 *	A path already in a device's form ("\\?\", "\\.\") is the system's
 *	own and left as it is; GetFullPathNameW has no length limit of its
 *	own.
 */
std::filesystem::path
longpath(const std::filesystem::path &p)
{
    auto device = [](const std::wstring &w) {
        return w.size() >= 4 && w[0] == L'\\' && w[1] == L'\\' && (w[2] == L'?' || w[2] == L'.') &&
               w[3] == L'\\';
    };
    const std::wstring &w = p.native();
    if (w.empty() || device(w))
        return p;
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return p;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size())
        return p;
    full.resize(n);
    if (full.size() < MAX_PATH)
        return p;
    if (device(full))
        return full;
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

namespace
{

/* What is at p, a link followed; false if it cannot be opened. */
bool
fileinfo(const std::filesystem::path &p, BY_HANDLE_FILE_INFORMATION &fi, DWORD &type)
{
    HANDLE h =
        CreateFileW(longpath(p).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = GetFileInformationByHandle(h, &fi);
    type = GetFileType(h);
    CloseHandle(h);
    return ok;
}

} // namespace

/* The C library's stat refuses a path holding '?', as the extended form does. */
bool
samefile(const std::filesystem::path &a, const std::filesystem::path &b)
{
    BY_HANDLE_FILE_INFORMATION x, y;
    DWORD t;
    return fileinfo(a, x, t) && fileinfo(b, y, t) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

std::error_code
removeregular(const std::filesystem::path &p)
{
    BY_HANDLE_FILE_INFORMATION fi;
    DWORD type;
    if (!fileinfo(p, fi, type) || (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        type != FILE_TYPE_DISK || DeleteFileW(longpath(p).c_str()))
        return {};
    return {static_cast<int>(GetLastError()), std::system_category()};
}

file
openinput(const std::filesystem::path &p)
{
    std::FILE *f = _wfsopen(longpath(p).c_str(), L"rb", _SH_DENYNO);
    if (!f)
        return {nullptr, std::fclose};
    std::setvbuf(f, nullptr, _IONBF, 0);
    return {f, std::fclose};
}

/*
 * _O_EXCL makes the file new: a link at the path is an existing file, never
 * followed.
 *
 * While the pass holds it, other programs may open the output to read it
 * (a viewer, a copy of what is done so far) but not to write it
 * (_SH_DENYWR): the pass must be its only writer. It appends whole kept
 * lines and, when it ends in a failure, cuts the file back to the last of
 * them; bytes another program wrote would sit between the log's lines or
 * be cut away with a torn line, and the output would hold what was never
 * in the log. Their open fails with a sharing violation instead, and the
 * file is theirs once the pass has closed it.
 */
file
createoutput(const std::filesystem::path &p)
{
    int fd = -1;
    errno_t e =
        _wsopen_s(&fd, longpath(p).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_APPEND | _O_BINARY,
                  _SH_DENYWR, _S_IREAD | _S_IWRITE);
    if (e != 0) {
        errno = e;
        return {nullptr, std::fclose};
    }
    std::FILE *f = _fdopen(fd, "ab");
    if (!f) {
        e = errno;
        _close(fd);
        errno = e;
        return {nullptr, std::fclose};
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    return {f, std::fclose};
}

bool
truncateto(std::FILE *f, std::uint64_t size)
{
    errno_t e = _chsize_s(_fileno(f), static_cast<__int64>(size));
    if (e != 0)
        errno = e;
    return e == 0;
}

} // namespace platform
