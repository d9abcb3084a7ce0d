// Serving the window on Windows, run under Wine with the program's own
// window and the static Tk: once a message served by platform::serveevents
// has destroyed the window, nothing more is taken from the thread's
// message queue. A pass ended by the end of the session relies on it: it
// must write its lines before the system can send the process anything
// else.
//
// Each case posts two messages: the first ends the window the way the
// user or the system does, the second goes to a window of the test's own
// that outlives the toolkit's. After serveevents the window must be gone
// and the second message still waiting; served afterwards, it runs.
//
// And watchend: a binding of the end of the session that cannot be made
// is told on standard error.
//
// And what a screen reader hears (followfocus, namewindow, announce), from
// the WinEvents of this process: each move of the toolkit's focus raises one
// focus event, on the button's own window, and keys still reach the
// toolkit's focus from there; a button's accessible name is its caption when
// asked, with no event and no change of the text the system keeps while
// the caption changes; announce raises one live-region event on a window
// annotated as a polite live region, Count focused or not.

#include "config.h"
#include "mainwindow/window_build.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <tcl.h>
#include <tk.h>
#include <windows.h>

#include <tkPlatDecls.h> /* Tk_GetHWND, which needs windows.h first */

#include <objbase.h>
#include <oleacc.h>

#include <cstdio>
#include <io.h>
#include <string>
#include <string_view>
#include <vector>

namespace
{

Tcl_Interp *interp; /* the case's interpreter, for quit */
int witnessed;      /* WM_APP messages the witness window has run */

// The window procedure of the witness: counts the WM_APP it is sent.
LRESULT CALLBACK
witness(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_APP) {
        witnessed++;
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// What the program's Exit does, and so its end of the session.
void
quit()
{
    tk(interp, {"destroy", config::window});
}

// The toolkit's interpreter with the program's window on screen, or a
// failure. The script libraries are the ones the build put beside the exe.
void
openwindow()
{
    interp = Tcl_CreateInterp();
    ASSERT_EQ(Tcl_Init(interp), TCL_OK) << Tcl_GetStringResult(interp);
    ASSERT_EQ(Tk_Init(interp), TCL_OK) << Tcl_GetStringResult(interp);
    ASSERT_EQ(buildwindow(interp, nullptr), TCL_OK) << Tcl_GetStringResult(interp);
    platform::watchend(interp, quit, nullptr);
    ASSERT_EQ(tk(interp, {"update"}), TCL_OK) << Tcl_GetStringResult(interp);
}

// Each button named and followed with the focus for screen readers, as the
// program's main does.
void
forreaders()
{
    for (const auto &w : config::widgets) {
        if (w.caption) {
            platform::namewindow(interp, w.path);
            platform::followfocus(interp, w.path);
        }
    }
}

TEST(serveevents, takes_no_message_once_the_window_is_gone)
{
    platform::start();
    Tcl_FindExecutable(nullptr);

    WNDCLASSW wc{};
    wc.lpfnWndProc = witness;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"kestov-witness";
    ASSERT_NE(RegisterClassW(&wc), 0) << GetLastError();
    HWND w = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr) << GetLastError();

    // The close box (WM_CLOSE, the toolkit's WM_DELETE_WINDOW) and a logoff
    // or shutdown (WM_QUERYENDSESSION, which watchend serves as Exit).
    struct {
        const char *what;
        UINT msg;
    } ends[] = {{"WM_CLOSE", WM_CLOSE}, {"WM_QUERYENDSESSION", WM_QUERYENDSESSION}};
    for (const auto &c : ends) {
        SCOPED_TRACE(c.what);
        openwindow();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(tk(interp, {"wm", "frame", config::window}), TCL_OK);
        HWND top = reinterpret_cast<HWND>(std::stoull(Tcl_GetStringResult(interp), nullptr, 0));
        ASSERT_TRUE(IsWindow(top)) << Tcl_GetStringResult(interp);

        witnessed = 0;
        ASSERT_TRUE(PostMessageW(top, c.msg, 0, 0)) << GetLastError();
        ASSERT_TRUE(PostMessageW(w, WM_APP, 0, 0)) << GetLastError();
        platform::serveevents();
        EXPECT_EQ(Tk_GetNumMainWindows(), 0) << "the first message did not end the window";
        EXPECT_EQ(witnessed, 0) << "a message was served after the window was gone";
        MSG m;
        EXPECT_TRUE(PeekMessageW(&m, w, WM_APP, WM_APP, PM_NOREMOVE))
            << "the second message is no longer waiting";

        // Served once the pass is over, it runs.
        while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
        }
        EXPECT_EQ(witnessed, 1);
        Tcl_DeleteInterp(interp);
    }
    DestroyWindow(w);
}

// The binding of the end of the session cannot be made (here: the toolkit's
// wm command is gone): standard error says so at start, with the
// toolkit's reason.
TEST(watchend, reports_a_binding_it_cannot_make)
{
    platform::start();
    Tcl_FindExecutable(nullptr);
    openwindow();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(tk(interp, {"rename", "wm", ""}), TCL_OK) << Tcl_GetStringResult(interp);

    wchar_t dir[MAX_PATH], name[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, dir), 0u);
    ASSERT_NE(GetTempFileNameW(dir, L"kes", 0, name), 0u);
    std::FILE *f = _wfopen(name, L"w+b");
    ASSERT_NE(f, nullptr);
    std::fflush(stderr);
    int saved = _dup(_fileno(stderr));
    _dup2(_fileno(f), _fileno(stderr));
    platform::watchend(interp, quit, nullptr);
    std::fflush(stderr);
    _dup2(saved, _fileno(stderr));
    _close(saved);

    std::rewind(f);
    char buf[512] = {};
    std::string said(buf, std::fread(buf, 1, sizeof buf - 1, f));
    std::fclose(f);
    _wremove(name);
    EXPECT_EQ(said, std::string(config::program) + ": " + config::no_session_end +
                        ": invalid command name \"wm\"\n");
    Tcl_DeleteInterp(interp);
}

// The native window of the widget path.
HWND
hwndof(const char *path)
{
    Tk_Window w = Tk_NameToWindow(interp, path, Tk_MainWindow(interp));
    return w && Tk_WindowId(w) != None ? Tk_GetHWND(Tk_WindowId(w)) : nullptr;
}

// The text the system keeps for h, as another process reads it (no
// WM_GETTEXT): a name set with SetWindowText changes it.
std::wstring
keptof(HWND h)
{
    wchar_t t[4096] = L"";
    InternalGetWindowText(h, t, 4096);
    return t;
}

// The accessible name of h's client area, asked of the system's proxy as a
// screen reader asks it, or "!" and the failed call's code.
std::wstring
nameof(HWND h)
{
    static const IID iid_iaccessible = {
        0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    IAccessible *acc = nullptr;
    HRESULT hr = AccessibleObjectFromWindow(h, static_cast<DWORD>(OBJID_CLIENT), iid_iaccessible,
                                            reinterpret_cast<void **>(&acc));
    BSTR name = nullptr;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    if (SUCCEEDED(hr))
        hr = acc->get_accName(self, &name);
    std::wstring r = hr == S_OK && name ? std::wstring(name) : L"!" + std::to_wstring(hr);
    SysFreeString(name);
    if (acc)
        acc->Release();
    return r;
}

// Count's caption before any pass, from the window's table.
std::wstring
countcaption()
{
    for (const auto &w : config::widgets) {
        if (std::string_view(w.path) == config::btn_cnt)
            return platform::utf16(w.caption);
    }
    return L"";
}

// Serves what is pending, with Tcl's own loop, the toolkit's focus events
// and the hook's messages included.
void
serveall()
{
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
    }
}

// The WinEvents raised in this process, as an out-of-context hook (a
// screen reader's) gets them: kind and window, in order.
struct winevent {
    DWORD ev;
    HWND h;
    bool operator==(const winevent &) const = default;
};
std::vector<winevent> events;
HWND marker; // the test's own window, whose events mark a point in the stream
LONG marked; // the number its last marker event carried

void CALLBACK
onevent(HWINEVENTHOOK, DWORD ev, HWND h, LONG, LONG child, DWORD, DWORD)
{
    if (h == marker)
        marked = child;
    else
        events.push_back({ev, h});
}

// Every WinEvent raised in this process from now on goes to events.
HWINEVENTHOOK
hookall()
{
    events.clear();
    return SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, onevent, GetCurrentProcessId(), 0,
                           WINEVENT_OUTOFCONTEXT);
}

// The events raised since events[from] (but window creations), once the
// hook has had every one of them: a marker event raised now, numbered anew,
// comes after them all.
std::vector<winevent>
eventssince(std::size_t from)
{
    static LONG mark;
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, marker, OBJID_CLIENT, ++mark);
    for (int i = 0; i < 500 && marked != mark; i++) {
        serveall();
        Sleep(10);
    }
    EXPECT_EQ(marked, mark) << "the hook had not got the marker event";
    std::vector<winevent> r;
    for (std::size_t i = from; i < events.size(); i++) {
        if (events[i].ev != EVENT_OBJECT_CREATE)
            r.push_back(events[i]);
    }
    return r;
}

// The test's window for marker events: one of this thread's, never focused.
void
makemarker()
{
    if (!marker)
        marker = CreateWindowW(L"STATIC", L"marker", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(marker, nullptr) << GetLastError();
}

TEST(followfocus, one_focus_event_a_move_on_the_button_and_keys_still_work)
{
    platform::start();
    Tcl_FindExecutable(nullptr);
    makemarker();
    openwindow();
    if (HasFatalFailure())
        return;
    for (const auto &w : config::widgets) {
        if (w.caption)
            platform::followfocus(interp, w.path);
    }
    ASSERT_EQ(tk(interp, {config::btn_greview, "configure", "-command", "incr ::pressed"}), TCL_OK);
    HWINEVENTHOOK hook = hookall();
    ASSERT_NE(hook, nullptr) << GetLastError();

    // The first focus is forced, as the window is not yet the active one:
    // the window's own activation may raise events of its own then.
    ASSERT_EQ(tk(interp, {"focus", "-force", config::btn_open}), TCL_OK);
    serveall();
    ASSERT_EQ(GetFocus(), hwndof(config::btn_open));
    eventssince(0);
    // Then each move of the toolkit's focus, forwards and back: one focus
    // event, on the button's window, and none on the top-level's own.
    const char *order[] = {config::btn_greview, config::btn_cnt, config::btn_save, config::btn_cnt,
                           config::btn_open};
    for (const char *path : order) {
        SCOPED_TRACE(path);
        std::size_t from = events.size();
        ASSERT_EQ(tk(interp, {"focus", path}), TCL_OK) << Tcl_GetStringResult(interp);
        serveall();
        ASSERT_NE(hwndof(path), nullptr);
        EXPECT_EQ(GetFocus(), hwndof(path));
        std::vector<winevent> want{{EVENT_OBJECT_FOCUS, hwndof(path)}};
        std::vector<winevent> got = eventssince(from);
        EXPECT_EQ(got, want) << got.size() << " events, the first on "
                             << (got.empty() ? nullptr : got[0].h);
    }

    // Space, sent to the window with the system's focus, presses the button
    // with the toolkit's.
    ASSERT_EQ(tk(interp, {"focus", config::btn_greview}), TCL_OK);
    serveall();
    ASSERT_EQ(GetFocus(), hwndof(config::btn_greview));
    ASSERT_EQ(tk(interp, {"set", "::pressed", "0"}), TCL_OK);
    HWND f = GetFocus();
    PostMessageW(f, WM_KEYDOWN, VK_SPACE, 0x00390001);
    PostMessageW(f, WM_CHAR, L' ', 0x00390001);
    PostMessageW(f, WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0390001));
    for (int i = 0; i < 100 && std::string(Tcl_GetVar(interp, "::pressed", 0)) == "0"; i++) {
        serveall();
        Sleep(10);
    }
    EXPECT_STREQ(Tcl_GetVar(interp, "::pressed", 0), "1");
    UnhookWinEvent(hook);
    Tcl_DeleteInterp(interp);
}

// Count's name during a pass: each line sets the caption and serves the
// window, as the program does; the name asked at any line is that line's
// caption, focused or not, and no line raises an event or changes the text
// the system keeps (SetWindowText would, and on Windows raise a name
// change that wakes every screen reader).
TEST(namewindow, the_name_asked_is_the_caption_with_no_event_a_line)
{
    platform::start();
    Tcl_FindExecutable(nullptr);
    makemarker();
    openwindow();
    if (HasFatalFailure())
        return;
    forreaders();
    HWND cnt = hwndof(config::btn_cnt);
    ASSERT_NE(cnt, nullptr);
    for (const auto &w : config::widgets) {
        if (w.caption) {
            SCOPED_TRACE(w.path);
            EXPECT_EQ(nameof(hwndof(w.path)), platform::utf16(w.caption));
            EXPECT_EQ(keptof(hwndof(w.path)), platform::utf16(w.caption));
        }
    }
    HWINEVENTHOOK hook = hookall();
    ASSERT_NE(hook, nullptr) << GetLastError();

    for (bool focused : {false, true}) {
        SCOPED_TRACE(focused ? "Count focused" : "Count not focused");
        if (focused) {
            ASSERT_EQ(tk(interp, {"focus", "-force", config::btn_cnt}), TCL_OK);
            serveall();
            ASSERT_EQ(GetFocus(), cnt);
            eventssince(0);
        }
        std::size_t from = events.size();
        for (int n = 1; n <= 300; n++) {
            setcount(interp, std::to_string(n));
            platform::serveevents();
            if (n % 100 == 0) {
                EXPECT_EQ(nameof(cnt), std::to_wstring(n));
            }
        }
        std::vector<winevent> got = eventssince(from);
        EXPECT_TRUE(got.empty()) << got.size() << " events in 300 lines, the first " << std::hex
                                 << got[0].ev;
        EXPECT_EQ(keptof(cnt), countcaption());
    }
    UnhookWinEvent(hook);
    Tcl_DeleteInterp(interp);
}

// A stand-in for the system's annotation service (CAccPropServices), whose
// every call Wine leaves unimplemented: what a screen reader would read back
// through the accessible object is what SetHwndProp was given.
struct annotation {
    HWND h;
    DWORD obj, child;
    GUID prop;
    VARTYPE vt;
    LONG value;
};
std::vector<annotation> annotations;

struct propservices final : IAccPropServices, IClassFactory {
    HRESULT WINAPI QueryInterface(REFIID iid, void **pv) override
    {
        if (IsEqualIID(iid, IID_IClassFactory))
            *pv = static_cast<IClassFactory *>(this);
        else
            *pv = static_cast<IAccPropServices *>(this);
        return S_OK;
    }
    ULONG WINAPI AddRef() override
    {
        return 2;
    }
    ULONG WINAPI Release() override
    {
        return 1;
    }
    HRESULT WINAPI CreateInstance(IUnknown *, REFIID, void **pv) override
    {
        *pv = static_cast<IAccPropServices *>(this);
        return S_OK;
    }
    HRESULT WINAPI LockServer(BOOL) override
    {
        return S_OK;
    }
    HRESULT WINAPI SetHwndProp(HWND h, DWORD obj, DWORD child, MSAAPROPID prop, VARIANT v) override
    {
        annotations.push_back({h, obj, child, prop, v.vt, v.vt == VT_I4 ? v.lVal : 0});
        return S_OK;
    }
    // The rest: not for a live setting.
    HRESULT WINAPI SetPropValue(const BYTE *, DWORD, MSAAPROPID, VARIANT) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI SetPropServer(const BYTE *, DWORD, const MSAAPROPID *, int, IAccPropServer *,
                                 AnnoScope) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI ClearProps(const BYTE *, DWORD, const MSAAPROPID *, int) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI SetHwndPropStr(HWND, DWORD, DWORD, MSAAPROPID, LPCWSTR) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI SetHwndPropServer(HWND, DWORD, DWORD, const MSAAPROPID *, int, IAccPropServer *,
                                     AnnoScope) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI ClearHwndProps(HWND, DWORD, DWORD, const MSAAPROPID *, int) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI ComposeHwndIdentityString(HWND, DWORD, DWORD, BYTE **, DWORD *) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI DecomposeHwndIdentityString(const BYTE *, DWORD, HWND *, DWORD *,
                                               DWORD *) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI SetHmenuProp(HMENU, DWORD, MSAAPROPID, VARIANT) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI SetHmenuPropStr(HMENU, DWORD, MSAAPROPID, LPCWSTR) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI SetHmenuPropServer(HMENU, DWORD, const MSAAPROPID *, int, IAccPropServer *,
                                      AnnoScope) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI ClearHmenuProps(HMENU, DWORD, const MSAAPROPID *, int) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI ComposeHmenuIdentityString(HMENU, DWORD, BYTE **, DWORD *) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI DecomposeHmenuIdentityString(const BYTE *, DWORD, HMENU *, DWORD *) override
    {
        return E_NOTIMPL;
    }
};

// The end of a pass, announced with Count focused and not: one event, a
// live-region event on Count, whose name is the completion text then and
// which is annotated a polite live region (UI Automation's LiveSetting,
// 1); no name change, the kept text as it was.
TEST(announce, one_live_region_event_on_a_polite_region_focused_or_not)
{
    platform::start();
    Tcl_FindExecutable(nullptr);
    makemarker();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    static propservices service;
    const CLSID clsid_accpropservices = {
        0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
    const GUID livesetting = {
        0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(clsid_accpropservices, static_cast<IClassFactory *>(&service),
                                    CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    openwindow();
    if (HasFatalFailure())
        return;
    forreaders();
    HWND cnt = hwndof(config::btn_cnt);
    ASSERT_NE(cnt, nullptr);
    HWINEVENTHOOK hook = hookall();
    ASSERT_NE(hook, nullptr) << GetLastError();

    int lines = 40;
    for (const char *focus : {config::btn_open, config::btn_cnt}) {
        SCOPED_TRACE(focus);
        ASSERT_EQ(tk(interp, {"focus", "-force", focus}), TCL_OK);
        serveall();
        ASSERT_EQ(GetFocus(), hwndof(focus));
        eventssince(0);
        annotations.clear();
        std::size_t from = events.size();
        std::string done = "Thank you processed " + std::to_string(++lines) + " Lines.";
        setcount(interp, done);
        platform::announce(interp, config::btn_cnt, done);
        platform::serveevents();

        std::vector<winevent> want{{EVENT_OBJECT_LIVEREGIONCHANGED, cnt}};
        std::vector<winevent> got = eventssince(from);
        EXPECT_EQ(got, want) << got.size() << " events";
        EXPECT_EQ(nameof(cnt), platform::utf16(done));
        EXPECT_EQ(keptof(cnt), countcaption());
        ASSERT_EQ(annotations.size(), 1u) << "annotations of the live setting";
        const annotation &a = annotations[0];
        EXPECT_EQ(a.h, cnt);
        EXPECT_EQ(a.obj, static_cast<DWORD>(OBJID_CLIENT));
        EXPECT_EQ(a.child, static_cast<DWORD>(CHILDID_SELF));
        EXPECT_TRUE(IsEqualGUID(a.prop, livesetting)) << "not LiveSetting";
        EXPECT_EQ(a.vt, VT_I4);
        EXPECT_EQ(a.value, 1) << "not polite";
    }
    UnhookWinEvent(hook);
    CoRevokeClassObject(cookie);
    Tcl_DeleteInterp(interp);
}

} // namespace
