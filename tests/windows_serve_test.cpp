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
// And what a screen reader hears (followfocus, namewindow, announce): the
// toolkit's focus on a button puts the system's focus on the button's own
// window, and keys still reach the toolkit's focus from there; the name of
// the focused window stays while its caption changes; announce raises one
// live-region event, namewindow none.

#include "config.h"
#include "mainwindow/window_build.h"
#include "platform/platform.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <tcl.h>
#include <tk.h>
#include <windows.h>

#include <tkPlatDecls.h> /* Tk_GetHWND, which needs windows.h first */

#include <cstdio>
#include <io.h>
#include <string>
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

// The window text of h.
std::wstring
textof(HWND h)
{
    wchar_t t[256] = L"";
    GetWindowTextW(h, t, 256);
    return t;
}

// Serves what is pending, with Tcl's own loop, the toolkit's focus events
// and the hook's messages included.
void
serveall()
{
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
    }
}

// The windows the live-region events of this thread were raised on.
std::vector<HWND> lives;

void CALLBACK
onlive(HWINEVENTHOOK, DWORD ev, HWND h, LONG, LONG, DWORD, DWORD)
{
    if (ev == EVENT_OBJECT_LIVEREGIONCHANGED)
        lives.push_back(h);
}

TEST(followfocus, the_systems_focus_goes_to_the_focused_button_and_keys_still_work)
{
    platform::start();
    Tcl_FindExecutable(nullptr);
    openwindow();
    if (HasFatalFailure())
        return;
    for (const auto &w : config::widgets) {
        if (w.caption)
            platform::followfocus(interp, w.path);
    }
    ASSERT_EQ(tk(interp, {config::btn_greview, "configure", "-command", "incr ::pressed"}), TCL_OK);

    // The first focus is forced, as the window is not yet the active one.
    const char *order[] = {config::btn_open, config::btn_greview, config::btn_cnt,
                           config::btn_save};
    bool first = true;
    for (const char *path : order) {
        SCOPED_TRACE(path);
        ASSERT_EQ(first ? tk(interp, {"focus", "-force", path}) : tk(interp, {"focus", path}),
                  TCL_OK)
            << Tcl_GetStringResult(interp);
        first = false;
        serveall();
        ASSERT_NE(hwndof(path), nullptr);
        EXPECT_EQ(GetFocus(), hwndof(path));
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
    Tcl_DeleteInterp(interp);
}

TEST(announce, one_live_region_event_a_call_none_a_name)
{
    platform::start();
    Tcl_FindExecutable(nullptr);
    openwindow();
    if (HasFatalFailure())
        return;
    platform::followfocus(interp, config::btn_cnt);
    HWND cnt = hwndof(config::btn_cnt);
    ASSERT_NE(cnt, nullptr);
    HWINEVENTHOOK hook =
        SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr,
                        onlive, GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr) << GetLastError();
    lives.clear();

    // Names as the lines of a pass give them: no announcement.
    for (int n = 1; n <= 50; n++)
        platform::namewindow(interp, config::btn_cnt, std::to_string(n));
    serveall();
    EXPECT_EQ(textof(cnt), L"50");
    EXPECT_TRUE(lives.empty()) << lives.size() << " announcements from names";

    // With the focus on Count, its name stays; the announcement names it.
    ASSERT_EQ(tk(interp, {"focus", "-force", config::btn_cnt}), TCL_OK);
    serveall();
    ASSERT_EQ(GetFocus(), cnt);
    platform::namewindow(interp, config::btn_cnt, "51");
    EXPECT_EQ(textof(cnt), L"50") << "the focused window's name changed";
    platform::announce(interp, config::btn_cnt, "Thank you processed 51 Lines.");
    EXPECT_EQ(textof(cnt), L"Thank you processed 51 Lines.");
    for (int i = 0; i < 100 && lives.empty(); i++) {
        serveall();
        Sleep(10);
    }
    serveall();
    EXPECT_EQ(lives, std::vector<HWND>{cnt});

    // Once the focus has left, the name follows the caption again.
    ASSERT_EQ(tk(interp, {"focus", config::btn_open}), TCL_OK);
    serveall();
    platform::namewindow(interp, config::btn_cnt, "52");
    EXPECT_EQ(textof(cnt), L"52");
    UnhookWinEvent(hook);
    Tcl_DeleteInterp(interp);
}

} // namespace
