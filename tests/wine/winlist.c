/*
 * winlist.c --
 *
 *	What the system knows of a program's window, as a screen reader would
 *	ask it: a helper of the Windows tests, run under Wine beside the
 *	program. It finds the top-level window whose title is exactly TITLE.
 *
 *	  winlist TITLE         one line for each window inside it (children,
 *	                        grandchildren, ...): its class, its window text
 *	                        (GetWindowTextW) and the name that the
 *	                        system's accessibility proxy gives it
 *	                        (AccessibleObjectFromWindow, then accName),
 *	                        and "shown" or "hidden" (IsWindowVisible: it
 *	                        and every window around it are shown),
 *	                        separated by tabs; a name that cannot be had
 *	                        is "!" and the failed call's code in hex
 *	  winlist -focus TITLE  the class of the window that has the keyboard
 *	                        focus in the thread that owns TITLE, or an
 *	                        empty line when none has it
 *
 *	Texts are written as UTF-8, each on one line: a line feed inside one
 *	is written \n, a carriage return \r, a tab \t, a backslash \\.
 *
 *	Exit status 0, or 1 with a message on standard error when no window
 *	has that title or the arguments are not one of the above.
 */

#define COBJMACROS
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <oleacc.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/*
 * IAccessible's interface id, written out: mingw-w64's liboleacc.a gives the
 * symbol IID_IAccessible the address of an import thunk, whose bytes make
 * every query fail with E_NOINTERFACE.
 */
static const IID iid_iaccessible = {
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

/* Writes n UTF-16 units of w to standard output as UTF-8, escaped as above. */
static void
put(const wchar_t *w, int n)
{
    for (int i = 0; i < n; i++) {
        char b[8];
        int len;
        switch (w[i]) {
        case L'\n':
            fputs("\\n", stdout);
            continue;
        case L'\r':
            fputs("\\r", stdout);
            continue;
        case L'\t':
            fputs("\\t", stdout);
            continue;
        case L'\\':
            fputs("\\\\", stdout);
            continue;
        }
        /* A surrogate pair is converted as one character. */
        len = (w[i] >= 0xD800 && w[i] < 0xDC00 && i + 1 < n) ? 2 : 1;
        int k = WideCharToMultiByte(CP_UTF8, 0, w + i, len, b, sizeof b, NULL, NULL);
        fwrite(b, 1, k > 0 ? (size_t)k : 0, stdout);
        i += len - 1;
    }
}

/* The accessible name of h, as the system's proxy for its class gives it. */
static void
putname(HWND h)
{
    IAccessible *acc = NULL;
    HRESULT hr =
        AccessibleObjectFromWindow(h, (DWORD)OBJID_CLIENT, &iid_iaccessible, (void **)&acc);
    if (SUCCEEDED(hr) && acc) {
        VARIANT self;
        BSTR name = NULL;
        VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        hr = IAccessible_get_accName(acc, self, &name);
        if (hr == S_OK && name)
            put(name, (int)SysStringLen(name));
        else
            printf("!%08lx", (unsigned long)hr);
        SysFreeString(name);
        IAccessible_Release(acc);
    } else {
        printf("!%08lx", (unsigned long)hr);
    }
}

/* EnumChildWindows' callback: one line for the window h. */
static BOOL CALLBACK
listone(HWND h, LPARAM unused)
{
    wchar_t cls[256];
    wchar_t *text;
    int n = GetWindowTextLengthW(h);

    (void)unused;
    if (!GetClassNameW(h, cls, 256))
        cls[0] = 0;
    put(cls, (int)wcslen(cls));
    putchar('\t');
    text = (wchar_t *)calloc((size_t)n + 1, sizeof *text);
    if (text) {
        n = GetWindowTextW(h, text, n + 1);
        put(text, n);
        free(text);
    }
    putchar('\t');
    putname(h);
    fputs(IsWindowVisible(h) ? "\tshown\n" : "\thidden\n", stdout);
    return TRUE;
}

int
main(void)
{
    int argc;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int focus = argc == 3 && wcscmp(argv[1], L"-focus") == 0;
    HWND top;

    _setmode(_fileno(stdout), _O_BINARY); /* lines end in a line feed alone */
    if (!argv || !(argc == 2 || focus)) {
        fputs("usage: winlist [-focus] TITLE\n", stderr);
        return 1;
    }
    top = FindWindowW(NULL, argv[argc - 1]);
    if (!top) {
        fputs("winlist: no window has that title\n", stderr);
        return 1;
    }
    if (focus) {
        GUITHREADINFO gi;
        wchar_t cls[256] = L"";
        memset(&gi, 0, sizeof gi);
        gi.cbSize = sizeof gi;
        if (GetGUIThreadInfo(GetWindowThreadProcessId(top, NULL), &gi) && gi.hwndFocus)
            GetClassNameW(gi.hwndFocus, cls, 256);
        put(cls, (int)wcslen(cls));
        putchar('\n');
        return 0;
    }
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    EnumChildWindows(top, listone, 0);
    fflush(stdout);
    CoUninitialize();
    return 0;
}
