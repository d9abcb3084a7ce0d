/*
 * windows_desktop.cpp --
 *
 *	The window's side of the platform layer on 64-bit Windows: text from
 *	the toolkit reaches the file system as wide strings and standard
 *	output in the ANSI code page; the browser is reached through the
 *	shell.
 */

#include "desktop.h"
#include "platform.h"

#include <tcl.h>

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

namespace platform
{

std::wstring
utf16(std::string_view s)
{
    Tcl_DString ds;
    const TCHAR *w = Tcl_WinUtfToTChar(s.data(), static_cast<int>(s.size()), &ds);
    std::wstring r(w, static_cast<std::size_t>(Tcl_DStringLength(&ds)) / sizeof(TCHAR));
    Tcl_DStringFree(&ds);
    return r;
}

std::filesystem::path
topath(std::string_view utf8)
{
    return std::filesystem::path(utf16(utf8));
}

/*
 * The ANSI code page has no form for some characters: they become '?'.
 * The same bytes as a failed pass's report names the path by.
 */
std::string
tonarrow(std::string_view utf8)
{
    return narrowpath(topath(utf8));
}

bool
startcom()
{
    static bool com =
        SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    return com;
}

/*
 * openaddress --
 *
 *	Asks the shell to open the address with the default browser. The
 *	shell wants COM on the calling thread; no window is waited for.
 */
void
openaddress(const char *url)
{
    startcom();
    std::wstring w = utf16(url);
    ShellExecuteW(nullptr, L"open", w.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace platform
