/*
 * pututf8.h --
 *
 *	How the Windows tests' helpers (winlist.c, winevents.c) write a text
 *	of the system's: as UTF-8 on standard output, on one line, a line feed
 *	inside it written \n, a carriage return \r, a tab \t, a backslash \\;
 *	and an accessible object's name, which they both read.
 */

#pragma once

#include <windows.h>

#include <oleacc.h>
#include <stdio.h>

/*
 * put --
 *
 *	Writes n UTF-16 units of w to standard output as above; a surrogate
 *	pair is converted as one character.
 *
 * Results:
 *	None.
 */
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
        len = (w[i] >= 0xD800 && w[i] < 0xDC00 && i + 1 < n) ? 2 : 1;
        int k = WideCharToMultiByte(CP_UTF8, 0, w + i, len, b, sizeof b, NULL, NULL);
        fwrite(b, 1, k > 0 ? (size_t)k : 0, stdout);
        i += len - 1;
    }
}

/*
 * putaccname --
 *
 *	Writes the accessible name of child id of acc as put does, or, when
 *	acc is NULL (hr is then the code of the call that did not give it) or
 *	has no name, "!" and the failed call's code in hex. Releases acc.
 *
 * Results:
 *	None.
 */
static void
putaccname(IAccessible *acc, VARIANT id, HRESULT hr)
{
    if (acc) {
        BSTR name = NULL;
        hr = IAccessible_get_accName(acc, id, &name);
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
