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

#include "config.h"
#include "mainwindow/window_build.h"
#include "platform/platform.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <tcl.h>
#include <tk.h>
#include <windows.h>

#include <cstdio>
#include <io.h>
#include <string>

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

} // namespace
