/*
 * windows_window.cpp --
 *
 *	Serving the window on Windows (Tcl's own loop), the end of the session
 *	served as Exit, and what screen readers get: each button's name asked
 *	of its native window, the system's focus on the focused button with
 *	one focus event a move, and the end of a pass as one live-region
 *	event. Linked by the program and its serving test.
 */

#include "window.h"

#include "config.h"
#include "desktop.h"

#include <tcl.h>
#include <tk.h>
#include <windows.h>

#include <tkPlatDecls.h> /* Tk_GetHWND, which needs windows.h first */

#include <objbase.h>
#include <oleacc.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <string>

namespace platform
{

/*
 * Once an action has destroyed the window nothing more is taken from the
 * message queue: after the answer to WM_QUERYENDSESSION the next message
 * may be the last the process sees, and the pass must write its lines
 * first.
 */
void
serveevents()
{
    while (Tk_GetNumMainWindows() > 0 && Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
    }
}

namespace
{

/* The toolkit's answer to a session that ends: clientData is quit. */
int
endsession(ClientData cd, Tcl_Interp *, int, Tcl_Obj *const[])
{
    reinterpret_cast<void (*)()>(cd)();
    return TCL_OK;
}

/* The widget path of ip, or nullptr (ip's result left empty). */
Tk_Window
widget(Tcl_Interp *ip, const char *path)
{
    Tk_Window w = Tk_NameToWindow(ip, path, Tk_MainWindow(ip));
    if (!w)
        Tcl_ResetResult(ip);
    return w;
}

/* The native window of w, or nullptr until the toolkit makes it (on map). */
HWND
hwnd(Tk_Window w)
{
    return Tk_WindowId(w) == None ? nullptr : Tk_GetHWND(Tk_WindowId(w));
}

} // namespace

/*
 * Without the binding the program runs on, but a logoff during a pass
 * would end it before the pass writes its lines: said on standard error.
 */
void
watchend(Tcl_Interp *ip, void (*quit)(), void (*)(const char *))
{
    Tcl_CreateObjCommand(ip, "endsession", endsession, reinterpret_cast<ClientData>(quit), nullptr);
    if (Tcl_Eval(ip, "wm protocol . WM_SAVE_YOURSELF endsession") != TCL_OK) {
        std::fprintf(stderr, "%s: %s: %s\n", config::program, config::no_session_end,
                     Tcl_GetStringResult(ip));
        std::fflush(stderr);
        Tcl_ResetResult(ip);
    }
}

namespace
{

/* The window property that keeps a named button's former window procedure. */
constexpr wchar_t formerproc[] = L"kestov-log.proc";

/*
 * The caption (-text) of the widget w in utf16, asked of the toolkit; false
 * when it cannot be had (the widget or its interpreter going). The
 * interpreter's result is kept: a name may be asked inside any call that
 * waits for messages.
 */
bool
caption(Tk_Window w, std::wstring &out)
{
    Tcl_Interp *ip = Tk_Interp(w);
    if (!ip || Tcl_InterpDeleted(ip))
        return false;
    Tcl_Obj *objv[] = {Tcl_NewStringObj(Tk_PathName(w), -1), Tcl_NewStringObj("cget", -1),
                       Tcl_NewStringObj("-text", -1)};
    for (Tcl_Obj *o : objv)
        Tcl_IncrRefCount(o);
    Tcl_InterpState saved = Tcl_SaveInterpState(ip, TCL_OK);
    bool ok = Tcl_EvalObjv(ip, 3, objv, TCL_EVAL_GLOBAL) == TCL_OK;
    if (ok)
        out = utf16(Tcl_GetStringResult(ip));
    Tcl_RestoreInterpState(ip, saved);
    for (Tcl_Obj *o : objv)
        Tcl_DecrRefCount(o);
    return ok;
}

/*
 * askcaption --
 *
 *	The window procedure put before the toolkit's on a named button:
 *	WM_GETTEXT and WM_GETTEXTLENGTH, which the system's accessibility
 *	proxies (oleacc, UI Automation's) send to name a button, are answered
 *	with its caption as it is now. The text the system keeps for the
 *	window (GetWindowText from another process, no message) is left as it
 *	was set once; changing it would raise EVENT_OBJECT_NAMECHANGE, which
 *	wakes every screen reader's hook.
 */
LRESULT CALLBACK
askcaption(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    auto former = reinterpret_cast<WNDPROC>(GetPropW(h, formerproc));
    Tk_Window w = nullptr;
    std::wstring t;
    if ((msg == WM_GETTEXT || msg == WM_GETTEXTLENGTH) && (w = Tk_HWNDToWindow(h)) &&
        caption(w, t)) {
        if (msg == WM_GETTEXTLENGTH)
            return static_cast<LRESULT>(t.size());
        if (wp == 0)
            return 0;
        std::size_t n = std::min(t.size(), static_cast<std::size_t>(wp) - 1);
        auto *buf = reinterpret_cast<wchar_t *>(lp);
        std::copy_n(t.data(), n, buf);
        buf[n] = L'\0';
        return static_cast<LRESULT>(n);
    }
    if (msg == WM_NCDESTROY)
        RemovePropW(h, formerproc);
    return CallWindowProcW(former, h, msg, wp, lp);
}

/*
 * nameby --
 *
 *	Puts askcaption before the toolkit's procedure of w's native window,
 *	once, and sets the window's kept text to the caption. The toolkit
 *	puts its own former procedure back when it destroys the button, which
 *	drops this one too.
 */
void
nameby(Tk_Window w)
{
    HWND h = hwnd(w);
    if (GetPropW(h, formerproc))
        return;
    std::wstring t;
    if (caption(w, t))
        SetWindowTextW(h, t.c_str());
    SetPropW(h, formerproc, reinterpret_cast<HANDLE>(GetWindowLongPtrW(h, GWLP_WNDPROC)));
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(askcaption));
}

/*
 * The handler of a widget named before the toolkit made its native window
 * (clientData, the Tk_Window): made earlier than the toolkit does, on map,
 * the help text's button was never drawn.
 */
void
nameonmap(ClientData cd, XEvent *ev)
{
    auto w = static_cast<Tk_Window>(cd);
    if (ev->type != MapNotify && ev->type != DestroyNotify)
        return;
    if (ev->type == MapNotify)
        nameby(w);
    Tk_DeleteEventHandler(w, StructureNotifyMask, nameonmap, cd);
}

} // namespace

void
namewindow(Tcl_Interp *ip, const char *path)
{
    Tk_Window w = widget(ip, path);
    if (!w)
        return;
    if (hwnd(w))
        nameby(w);
    else
        Tk_CreateEventHandler(w, StructureNotifyMask, nameonmap, w);
}

namespace
{

/*
 * The followed button that the system's focus was last given to, kept when
 * the toolkit's focus leaves it (for another followed button, or out of
 * the application); nullptr once it is destroyed.
 */
Tk_Window current;

/*
 * onsetfocus --
 *
 *	The thread's WH_CBT hook: a SetFocus to a window that holds current
 *	(its top-level's own window or the wrapper) goes to current instead.
 *	The toolkit calls SetFocus on the top-level's own window at every move
 *	of its focus (TkpChangeFocus, tkWinPointer.c) and when the top-level is
 *	activated (the wrapper's WM_SETFOCUS, tkWinWm.c), before its FocusIn
 *	reaches the next button; each such focus would be a focus event, spoken
 *	as the unnamed window. Keys still reach the toolkit's focus: it sends
 *	a key that any of its windows gets to its own focus widget.
 */
LRESULT CALLBACK
onsetfocus(int code, WPARAM wp, LPARAM lp)
{
    if (code == HCBT_SETFOCUS && current) {
        HWND to = reinterpret_cast<HWND>(wp), b = hwnd(current);
        if (b && to && IsChild(to, b)) {
            if (GetFocus() != b)
                SetFocus(b);
            return 1;
        }
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

/*
 * focusin --
 *
 *	The handler of a followed button (clientData, its Tk_Window): the
 *	toolkit's focus on it gives its native window the system's focus,
 *	which a screen reader speaks. NotifyPointer is the focus following the
 *	pointer, never a key.
 */
void
focusin(ClientData cd, XEvent *ev)
{
    auto w = static_cast<Tk_Window>(cd);
    if (ev->type == DestroyNotify && current == w)
        current = nullptr;
    if (ev->type != FocusIn || ev->xfocus.detail == NotifyPointer || !hwnd(w))
        return;
    current = w;
    if (GetFocus() != hwnd(w))
        SetFocus(hwnd(w));
}

/*
 * UI Automation's LiveSetting and its value polite (UIAutomationCoreApi.h),
 * and the annotation service's ids, written out: mingw-w64's import
 * libraries give some of these symbols an import thunk's address in place
 * of their bytes.
 */
constexpr GUID livesetting = {
    0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr LONG polite = 1;
constexpr CLSID clsid_accpropservices = {
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr IID iid_iaccpropservices = {
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};

/*
 * Annotates h as a polite live region (Windows 8 on): UI Automation then
 * passes its live-region event on to its clients, and Narrator speaks the
 * region's name once the current speech ends. Silent on failure: the
 * event is raised all the same.
 */
void
markpolite(HWND h)
{
    IAccPropServices *ps = nullptr;
    if (!startcom() ||
        FAILED(CoCreateInstance(clsid_accpropservices, nullptr, CLSCTX_INPROC_SERVER,
                                iid_iaccpropservices, reinterpret_cast<void **>(&ps))) ||
        !ps)
        return;
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = polite;
    ps->SetHwndProp(h, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, livesetting, v);
    ps->Release();
}

} // namespace

/*
 * The toolkit's focus handled for the life of the widget; the thread's
 * hook set once, for the life of the thread.
 */
void
followfocus(Tcl_Interp *ip, const char *path)
{
    static HHOOK hook = SetWindowsHookExW(WH_CBT, onsetfocus, nullptr, GetCurrentThreadId());
    (void)hook;
    Tk_Window w = widget(ip, path);
    if (w)
        Tk_CreateEventHandler(w, FocusChangeMask | StructureNotifyMask, focusin, w);
}

/*
 * The name is the caption, which the caller has just set to text, asked
 * when the reader hears the event: nothing is renamed, so a focused Count
 * raises no name change besides the live-region event, and the text is
 * spoken once, focused or not.
 */
void
announce(Tcl_Interp *ip, const char *path, std::string_view text)
{
    Tk_Window w = widget(ip, path);
    if (!w || !hwnd(w))
        return;
    std::wstring t;
    assert(!caption(w, t) || t == utf16(text));
    (void)text;
    markpolite(hwnd(w));
    NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, hwnd(w), OBJID_CLIENT, CHILDID_SELF);
}

} // namespace platform
