/*
 * winlist.c --
 *
 *	What the system knows of a program's window, as a screen reader would
 *	ask it: a helper of the Windows tests, run under Wine beside the
 *	program. It finds the top-level window whose title is exactly TITLE.
 *
 *	  winlist TITLE         one line for each window inside it (children,
 *	                        grandchildren, ...): its class, its window text
 *	                        (GetWindowTextW), the name that the system's
 *	                        accessibility proxy gives it
 *	                        (AccessibleObjectFromWindow, then accName),
 *	                        "shown" or "hidden" (IsWindowVisible: it and
 *	                        every window around it are shown), and its
 *	                        window text read again after the name, so that
 *	                        a name read while the text changes can be
 *	                        placed between the two texts; separated by
 *	                        tabs. A name that cannot be had is "!" and the
 *	                        failed call's code in hex
 *	  winlist -focus TITLE  the window that has the keyboard focus in the
 *	                        thread that owns TITLE (GetGUIThreadInfo): its
 *	                        class, its window text, its accessible name,
 *	                        its accessible role in hex (0x2b is a push
 *	                        button) and "focused" or "unfocused" (the
 *	                        focused bit of its accessible state), by tabs;
 *	                        an empty line when none has it. A role or
 *	                        state that cannot be had is "!" and the code
 *
 *	Texts are written as pututf8.h writes them, each on one line.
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

#include "pututf8.h"

/*
 * IAccessible's interface id, written out: mingw-w64's liboleacc.a gives the
 * symbol IID_IAccessible the address of an import thunk, whose bytes make
 * every query fail with E_NOINTERFACE.
 */
static const IID iid_iaccessible = {
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

/* The accessible object of h's client area, as the system's proxy for its
 * class gives it, or NULL with the failed call's code in *hr. */
static IAccessible *
accessible(HWND h, HRESULT *hr)
{
    IAccessible *acc = NULL;
    *hr = AccessibleObjectFromWindow(h, (DWORD)OBJID_CLIENT, &iid_iaccessible, (void **)&acc);
    if (FAILED(*hr))
        return NULL;
    return acc;
}

/* The accessible name of h. */
static void
putname(HWND h)
{
    HRESULT hr;
    IAccessible *acc = accessible(h, &hr);
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    putaccname(acc, self, hr);
}

/* The accessible role of h in hex, a tab, and "focused" or "unfocused". */
static void
putrolestate(HWND h)
{
    HRESULT hr;
    IAccessible *acc = accessible(h, &hr);
    VARIANT self, role, state;
    if (!acc) {
        printf("!%08lx\t!%08lx", (unsigned long)hr, (unsigned long)hr);
        return;
    }
    VariantInit(&self);
    VariantInit(&role);
    VariantInit(&state);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    hr = IAccessible_get_accRole(acc, self, &role);
    if (hr == S_OK && role.vt == VT_I4)
        printf("0x%lx", (unsigned long)role.lVal);
    else
        printf("!%08lx", (unsigned long)hr);
    hr = IAccessible_get_accState(acc, self, &state);
    if (hr == S_OK && state.vt == VT_I4)
        fputs(state.lVal & STATE_SYSTEM_FOCUSED ? "\tfocused" : "\tunfocused", stdout);
    else
        printf("\t!%08lx", (unsigned long)hr);
    VariantClear(&role);
    VariantClear(&state);
    IAccessible_Release(acc);
}

/* The window text of h. */
static void
puttext(HWND h)
{
    int n = GetWindowTextLengthW(h);
    wchar_t *text = (wchar_t *)calloc((size_t)n + 1, sizeof *text);
    if (text) {
        n = GetWindowTextW(h, text, n + 1);
        put(text, n);
        free(text);
    }
}

/* EnumChildWindows' callback: one line for the window h. */
static BOOL CALLBACK
listone(HWND h, LPARAM unused)
{
    wchar_t cls[256];

    (void)unused;
    if (!GetClassNameW(h, cls, 256))
        cls[0] = 0;
    put(cls, (int)wcslen(cls));
    putchar('\t');
    puttext(h);
    putchar('\t');
    putname(h);
    fputs(IsWindowVisible(h) ? "\tshown\t" : "\thidden\t", stdout);
    puttext(h);
    putchar('\n');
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
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    if (focus) {
        GUITHREADINFO gi;
        wchar_t cls[256] = L"";
        memset(&gi, 0, sizeof gi);
        gi.cbSize = sizeof gi;
        if (GetGUIThreadInfo(GetWindowThreadProcessId(top, NULL), &gi) && gi.hwndFocus) {
            GetClassNameW(gi.hwndFocus, cls, 256);
            put(cls, (int)wcslen(cls));
            putchar('\t');
            puttext(gi.hwndFocus);
            putchar('\t');
            putname(gi.hwndFocus);
            putchar('\t');
            putrolestate(gi.hwndFocus);
        }
        putchar('\n');
        fflush(stdout);
        CoUninitialize();
        return 0;
    }
    EnumChildWindows(top, listone, 0);
    fflush(stdout);
    CoUninitialize();
    return 0;
}
