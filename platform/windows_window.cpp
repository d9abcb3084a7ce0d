/*
 * windows_window.cpp --
 *
 *	Serving the window on Windows: Tcl's own loop, which reads the
 *	thread's message queue without the cost it has on X11; the end of the
 *	session, served as a click on Exit; and what screen readers hear: the
 *	buttons' names, the system's focus on the focused button, and the
 *	end of a pass. Only the program and its test of serving
 *	(tests/windows_serve_test.cpp) link this file.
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

#include <cstdio>
#include <string>

namespace platform
{

/*
 * serveevents --
 *
 *	Tcl's own loop until nothing is pending, or until an action served
 *	in it has destroyed the window: from then on nothing more is taken
 *	from the message queue, so the pass that called it stops, writes its
 *	lines and closes its files before the system can send anything else.
 *	That matters when the session ends: once the answer to
 *	WM_QUERYENDSESSION is given, the next message may be the last one
 *	the process sees.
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

} // namespace

/*
 * watchend --
 *
 *	A binding that cannot be made (no window ".", no "wm" command) is
 *	reported on standard error at start, with the toolkit's reason: the
 *	program then runs on, but a logoff or a shutdown during a pass would
 *	end it without the pass writing its lines.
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

/*
 * The button whose native window focusin gave the system's focus, as long
 * as it has the toolkit's: namewindow leaves its name as it is.
 */
Tk_Window focused;

/* A widget's name waiting for its native window. */
struct pendingname {
    Tk_Window w;
    std::wstring text;
};

/*
 * nameonmap --
 *
 *	The event handler of a widget whose name waits (clientData, a
 *	pendingname): once it is mapped, its native window exists and gets
 *	the name; once it is mapped or destroyed, the handler goes.
 */
void
nameonmap(ClientData cd, XEvent *ev)
{
    auto *p = static_cast<pendingname *>(cd);
    if (ev->type != MapNotify && ev->type != DestroyNotify)
        return;
    if (ev->type == MapNotify)
        SetWindowTextW(Tk_GetHWND(Tk_WindowId(p->w)), p->text.c_str());
    Tk_DeleteEventHandler(p->w, StructureNotifyMask, nameonmap, cd);
    delete p;
}

/*
 * setname --
 *
 *	SetWindowTextW names the widget w's native window with text. The
 *	toolkit's button procedure hands WM_SETTEXT and WM_GETTEXT to
 *	DefWindowProcW: the text is kept and read back by the system, never
 *	drawn. A widget whose native window does not exist yet is named once
 *	the toolkit maps it (and so makes it): made earlier, before the window
 *	is first shown, the help text's button was never drawn.
 */
void
setname(Tk_Window w, std::string_view text)
{
    if (Tk_WindowId(w) == None) {
        Tk_CreateEventHandler(w, StructureNotifyMask, nameonmap, new pendingname{w, utf16(text)});
        return;
    }
    SetWindowTextW(Tk_GetHWND(Tk_WindowId(w)), utf16(text).c_str());
}

} // namespace

/*
 * namewindow --
 *
 *	A widget whose window has the system's focus (from followfocus) keeps
 *	its name: each change of the focused control's name is spoken, and the
 *	Count caption changes once a line.
 */
void
namewindow(Tcl_Interp *ip, const char *path, std::string_view text)
{
    Tk_Window w = Tk_NameToWindow(ip, path, Tk_MainWindow(ip));
    if (!w) {
        Tcl_ResetResult(ip);
        return;
    }
    if (w == focused)
        return;
    setname(w, text);
}

namespace
{

/*
 * focusin --
 *
 *	The event handler of a button that the screen reader follows
 *	(clientData, its Tk_Window): when the toolkit's focus comes to it,
 *	its native window takes the system's focus. The toolkit keeps the
 *	system's focus on the top-level's own window and moves its focus
 *	among the widgets without telling the system; a screen reader, which
 *	speaks what has the system's focus, would hear nothing.
 *
 *	This is safe for the toolkit's keyboard handling: it drops the
 *	system's focus events between two windows of one top-level, and a
 *	key that reaches any of its windows goes to the widget that has its
 *	own focus. Its next focus change takes the system's focus back to the
 *	top-level, and this handler of the next button moves it on. When the
 *	toolkit's focus leaves the button, its name follows its caption again.
 */
void
focusin(ClientData cd, XEvent *ev)
{
    Tk_Window w = static_cast<Tk_Window>(cd);
    if (ev->type == FocusOut && focused == w)
        focused = nullptr;
    /* NotifyPointer: the focus only follows the pointer, never a key. */
    if (ev->type != FocusIn || ev->xfocus.detail == NotifyPointer || Tk_WindowId(w) == None)
        return;
    HWND h = Tk_GetHWND(Tk_WindowId(w));
    if (GetFocus() != h)
        SetFocus(h);
    focused = w;
}

/*
 * UI Automation's LiveSetting property and its value "polite", as the
 * system's headers (UIAutomationCoreApi.h) give them; the GUIDs are written
 * out, as mingw-w64's import library gives some of them an import thunk's
 * address in place of their bytes.
 */
constexpr GUID livesetting = {
    0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr LONG polite = 1;
constexpr CLSID clsid_accpropservices = {
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr IID iid_iaccpropservices = {
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};

/*
 * markpolite --
 *
 *	Marks the native window h as a polite live region: the system's
 *	accessibility proxy then tells UI Automation clients that its text is
 *	to be spoken when it changes, once the current speech ends. Silent on
 *	failure (no COM, a system without annotations): the live region's
 *	event is sent all the same, and a reader that ignores it hears the
 *	name when it comes to the button.
 */
void
markpolite(HWND h)
{
    static bool com =
        SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    if (!com)
        return;
    IAccPropServices *ps = nullptr;
    if (FAILED(CoCreateInstance(clsid_accpropservices, nullptr, CLSCTX_INPROC_SERVER,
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
 * followfocus --
 *
 *	A handler of the widget's focus events, for the life of the widget.
 */
void
followfocus(Tcl_Interp *ip, const char *path)
{
    Tk_Window w = Tk_NameToWindow(ip, path, Tk_MainWindow(ip));
    if (!w) {
        Tcl_ResetResult(ip);
        return;
    }
    Tk_CreateEventHandler(w, FocusChangeMask, focusin, w);
}

/*
 * announce --
 *
 *	The name is set as namewindow sets it, focused or not, which raises the
 *	system's name-change event; but readers speak that only for the focused
 *	control, and at the end of a pass the focus is on Start. So the window
 *	is also marked a polite live region and the live-region event is
 *	raised on it, which UI Automation passes on to its clients as its own
 *	live-region event: Narrator speaks a live region's new text wherever
 *	the focus is. That works from Windows 8 on, through the system's own
 *	proxy; a UI Automation notification would need Windows 10 1709 and a
 *	provider of the program's own.
 */
void
announce(Tcl_Interp *ip, const char *path, std::string_view text)
{
    Tk_Window w = Tk_NameToWindow(ip, path, Tk_MainWindow(ip));
    if (!w) {
        Tcl_ResetResult(ip);
        return;
    }
    setname(w, text);
    if (Tk_WindowId(w) == None)
        return;
    HWND h = Tk_GetHWND(Tk_WindowId(w));
    markpolite(h);
    NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, h, OBJID_CLIENT, CHILDID_SELF);
}

} // namespace platform
