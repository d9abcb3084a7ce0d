/*
 * winevents.c --
 *
 *	What a screen reader is told while a program runs, as it is told: a
 *	helper of the Windows tests, run under Wine beside the program. It
 *	finds the top-level window titled exactly TITLE and hooks, out of
 *	context as a screen reader does (SetWinEventHook), the focus, name-change
 *	and live-region events of that window's process, until the window is
 *	gone:
 *
 *	  winevents TITLE
 *
 *	Its first line is "ready", once the hooks are set; then one line an
 *	event, by tabs: "focus", "name" or "live"; the class of the event's
 *	window; its window text; the accessible name of the event's object
 *	(AccessibleObjectFromEvent, then accName; "!" and the failed call's
 *	code in hex when it cannot be had), read when the event is handled,
 *	a moment after it was raised; and "in" when the window is TITLE's or
 *	inside it, "out" otherwise (a dialog's). Texts are written as pututf8.h
 *	writes them; each line is written out at once.
 *
 *	Exit status 0 once the window is gone, or 1 with a message on standard
 *	error when the arguments are wrong, no window has that title, or a
 *	hook cannot be set.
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

static HWND top; /* the program's top-level window */

/*
 * An event waiting to be written. Reading a name waits for the program and
 * meanwhile the system may call the hook again, inside that wait: the hook
 * then only queues the event, and the outer call writes it after its own,
 * so that each line is whole and the lines keep the events' order.
 */
struct event {
    DWORD ev;
    HWND h;
    LONG obj, child;
};
static struct event queue[4096];
static unsigned head, tail; /* queue[head % n] up to queue[tail % n] wait */
static int writing;         /* a call of the hook is writing */

/* Writes one line for the event e. */
static void
writeevent(const struct event *e)
{
    wchar_t cls[256] = L"", text[1024] = L"";
    IAccessible *acc = NULL;
    VARIANT id;
    HRESULT hr;

    fputs(e->ev == EVENT_OBJECT_FOCUS        ? "focus\t"
          : e->ev == EVENT_OBJECT_NAMECHANGE ? "name\t"
                                             : "live\t",
          stdout);
    if (e->h)
        GetClassNameW(e->h, cls, 256);
    put(cls, (int)wcslen(cls));
    putchar('\t');
    if (e->h)
        put(text, GetWindowTextW(e->h, text, 1024));
    putchar('\t');
    VariantInit(&id);
    hr = AccessibleObjectFromEvent(e->h, (DWORD)e->obj, (DWORD)e->child, &acc, &id);
    putaccname(SUCCEEDED(hr) ? acc : NULL, id, hr);
    VariantClear(&id);
    fputs(e->h && (e->h == top || IsChild(top, e->h)) ? "\tin\n" : "\tout\n", stdout);
    fflush(stdout);
}

/* The hook: queues an event of the three kinds, and writes what waits. */
static void CALLBACK
onevent(HWINEVENTHOOK hook, DWORD ev, HWND h, LONG obj, LONG child, DWORD thread, DWORD ms)
{
    const unsigned n = sizeof queue / sizeof queue[0];

    (void)hook, (void)thread, (void)ms;
    if (ev != EVENT_OBJECT_FOCUS && ev != EVENT_OBJECT_NAMECHANGE &&
        ev != EVENT_OBJECT_LIVEREGIONCHANGED)
        return;
    if (tail - head == n) {
        fputs("winevents: more events waiting than it keeps\n", stderr);
        ExitProcess(1);
    }
    queue[tail++ % n] = (struct event){ev, h, obj, child};
    if (writing)
        return;
    writing = 1;
    while (head != tail) {
        struct event e = queue[head % n];
        writeevent(&e);
        head++;
    }
    writing = 0;
}

/* The timer: ends the message loop once the program's window is gone. */
static void CALLBACK
ontimer(HWND h, UINT msg, UINT_PTR id, DWORD ms)
{
    (void)h, (void)msg, (void)id, (void)ms;
    if (!IsWindow(top))
        PostQuitMessage(0);
}

int
main(void)
{
    int argc;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    DWORD pid = 0;
    const DWORD kinds[] = {EVENT_OBJECT_FOCUS, EVENT_OBJECT_NAMECHANGE,
                           EVENT_OBJECT_LIVEREGIONCHANGED};
    HWINEVENTHOOK hooks[3];
    int i;
    MSG m;

    _setmode(_fileno(stdout), _O_BINARY); /* lines end in a line feed alone */
    if (!argv || argc != 2) {
        fputs("usage: winevents TITLE\n", stderr);
        return 1;
    }
    top = FindWindowW(NULL, argv[1]);
    if (!top) {
        fputs("winevents: no window has that title\n", stderr);
        return 1;
    }
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    GetWindowThreadProcessId(top, &pid);
    /* A hook for each kind: the events between them (a location change,
       a state change) never reach this process. */
    for (i = 0; i < 3; i++) {
        hooks[i] =
            SetWinEventHook(kinds[i], kinds[i], NULL, onevent, pid, 0, WINEVENT_OUTOFCONTEXT);
        if (!hooks[i]) {
            fprintf(stderr, "winevents: SetWinEventHook: error %lu\n", GetLastError());
            return 1;
        }
    }
    puts("ready");
    fflush(stdout);
    SetTimer(NULL, 0, 100, ontimer);
    while (GetMessageW(&m, NULL, 0, 0) > 0)
        DispatchMessageW(&m);
    for (i = 0; i < 3; i++)
        UnhookWinEvent(hooks[i]);
    CoUninitialize();
    return 0;
}
