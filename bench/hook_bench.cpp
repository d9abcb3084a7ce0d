/*
 * hook_bench.cpp --
 *
 *	A pass in the program's window on Windows (under Wine here) with a
 *	screen reader listening, against the same pass without one. The
 *	listener is this program run again as "hook_bench listen PID": an
 *	out-of-context WinEvent hook on every event of PID (EVENT_MIN to
 *	EVENT_MAX), as a screen reader sets it, which asks the accessible name
 *	of each focus, name-change, value-change and live-region event as a
 *	reader does before it speaks.
 *
 *	  hook_bench [lines [rounds]]     (10000 lines, 5 rounds)
 *
 *	Each round runs one pass without the listener and one with it, the
 *	order alternating; a pass is what the program does: the Count caption
 *	set and the window served a line, then the completion text announced.
 *	Prints µs a line (the medians of the rounds), the events the listener
 *	got in a pass, and the median of the rounds' ratios of with to without,
 *	against the goal of 1.1; the status is 1 when it is missed.
 */

#include "config.h"
#include "logfilter/filter_run.h"
#include "mainwindow/window_build.h"
#include "platform/platform.h"
#include "platform/window.h"

#include <tcl.h>
#include <tk.h>
#include <windows.h>

#include <objbase.h>
#include <oleacc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

constexpr double goal = 1.1;
long heard; /* events the listener has got */

/* The listener's hook: counts, and asks the name of what a reader speaks. */
void CALLBACK
onevent(HWINEVENTHOOK, DWORD ev, HWND h, LONG obj, LONG child, DWORD, DWORD)
{
    heard++;
    if (ev != EVENT_OBJECT_FOCUS && ev != EVENT_OBJECT_NAMECHANGE &&
        ev != EVENT_OBJECT_VALUECHANGE && ev != EVENT_OBJECT_LIVEREGIONCHANGED)
        return;
    IAccessible *acc = nullptr;
    VARIANT id{};
    if (FAILED(AccessibleObjectFromEvent(h, static_cast<DWORD>(obj), static_cast<DWORD>(child),
                                         &acc, &id)))
        return;
    BSTR name = nullptr;
    acc->get_accName(id, &name);
    SysFreeString(name);
    VariantClear(&id);
    acc->Release();
}

/*
 * The listener: hooks every event of pid, says "ready" on standard output,
 * serves the hook until standard input ends, then writes how many events
 * it got.
 */
int
listen(DWORD pid)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HWINEVENTHOOK hook =
        SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, onevent, pid, 0, WINEVENT_OUTOFCONTEXT);
    if (!hook) {
        std::fprintf(stderr, "hook_bench: SetWinEventHook: error %lu\n", GetLastError());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    /* A thread reads standard input to its end, while this one serves the
       hook's messages. */
    HANDLE reader = CreateThread(
        nullptr, 0,
        [](void *h) -> DWORD {
            char b;
            DWORD n;
            while (ReadFile(static_cast<HANDLE>(h), &b, 1, &n, nullptr) && n == 1) {
            }
            return 0;
        },
        GetStdHandle(STD_INPUT_HANDLE), 0, nullptr);
    for (;;) {
        DWORD w = MsgWaitForMultipleObjects(1, &reader, FALSE, INFINITE, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
        if (w == WAIT_OBJECT_0)
            break;
    }
    UnhookWinEvent(hook);
    std::printf("%ld\n", heard);
    std::fflush(stdout);
    return 0;
}

/* A listener started, and the pipes that end it and read its count. */
struct listener {
    PROCESS_INFORMATION pi{};
    HANDLE toit = nullptr, fromit = nullptr;
};

/* The first line the listener writes, or "" when it ended. */
std::string
readline(HANDLE h)
{
    std::string s;
    char c;
    DWORD n;
    while (ReadFile(h, &c, 1, &n, nullptr) && n == 1 && c != '\n') {
        if (c != '\r') /* standard output in text mode */
            s += c;
    }
    return s;
}

/* Starts the listener on this process; returns once its hook is set. */
listener
startlistener()
{
    listener l;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE inread, outwrite;
    if (!CreatePipe(&inread, &l.toit, &sa, 0) || !CreatePipe(&l.fromit, &outwrite, &sa, 0)) {
        std::fprintf(stderr, "hook_bench: CreatePipe: error %lu\n", GetLastError());
        std::exit(1);
    }
    SetHandleInformation(l.toit, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(l.fromit, HANDLE_FLAG_INHERIT, 0);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring cmd =
        L"\"" + std::wstring(self) + L"\" listen " + std::to_wstring(GetCurrentProcessId());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inread;
    si.hStdOutput = outwrite;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    if (!CreateProcessW(self, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &l.pi)) {
        std::fprintf(stderr, "hook_bench: CreateProcess: error %lu\n", GetLastError());
        std::exit(1);
    }
    CloseHandle(inread);
    CloseHandle(outwrite);
    if (readline(l.fromit) != "ready") {
        std::fprintf(stderr, "hook_bench: the listener did not start\n");
        std::exit(1);
    }
    return l;
}

/*
 * Ends the listener; the number of events it got. The window is served
 * until it has gone: it may be asking a name of it.
 */
long
stoplistener(listener &l)
{
    CloseHandle(l.toit);
    while (MsgWaitForMultipleObjects(1, &l.pi.hProcess, FALSE, INFINITE, QS_ALLINPUT) !=
           WAIT_OBJECT_0)
        platform::serveevents();
    long n = std::atol(readline(l.fromit).c_str());
    CloseHandle(l.fromit);
    CloseHandle(l.pi.hProcess);
    CloseHandle(l.pi.hThread);
    return n;
}

Tcl_Interp *interp;

/* One pass as the program makes it; its time in µs a line. */
double
pass(const std::filesystem::path &log, const std::filesystem::path &out, long lines)
{
    auto t0 = std::chrono::steady_clock::now();
    std::uint64_t x = filter_run(log, out, [](std::uint64_t n) {
        setcount(interp, std::to_string(n));
        platform::serveevents();
        return true;
    });
    std::string done = config::done_head + std::to_string(x) + config::done_tail;
    setcount(interp, done);
    platform::announce(interp, config::btn_cnt, done);
    platform::serveevents();
    std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - t0;
    return d.count() / static_cast<double>(lines);
}

double
median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int
main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "listen")
        return listen(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    long lines = argc > 1 ? std::atol(argv[1]) : 10000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    platform::start();
    Tcl_FindExecutable(nullptr);
    interp = Tcl_CreateInterp();
    if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK ||
        buildwindow(interp, nullptr) != TCL_OK) {
        std::fprintf(stderr, "hook_bench: %s\n", Tcl_GetStringResult(interp));
        return 1;
    }
    for (const auto &w : config::widgets) {
        if (w.caption) {
            platform::namewindow(interp, w.path);
            platform::followfocus(interp, w.path);
        }
    }
    if (platform::showwindow(interp) != TCL_OK) {
        std::fprintf(stderr, "hook_bench: %s\n", Tcl_GetStringResult(interp));
        return 1;
    }

    std::filesystem::path dir = std::filesystem::temp_directory_path();
    std::filesystem::path log = dir / "hook_bench.rtf", out = dir / "hook_bench-new.rtf";
    {
        std::ofstream f(log, std::ios::binary);
        char b[96];
        for (long i = 1; i <= lines; i++) {
            int n = std::snprintf(b, sizeof b, "\\par %07ld Copy C:/Veldscope/img_%ld.jpg %s\r\n",
                                  i, i, i % 7 ? "succeeded!" : "failed");
            f.write(b, n);
        }
        if (!f) {
            std::fprintf(stderr, "hook_bench: cannot write %ls\n", log.c_str());
            return 1;
        }
    }

    pass(log, out, lines); /* warm: the files cached, the window drawn */
    std::vector<double> without, with, ratios;
    std::vector<long> heardin;
    for (int r = 0; r < rounds; r++) {
        double a = 0, b = 0;
        for (int k = 0; k < 2; k++) {
            if ((r + k) % 2 == 0) {
                a = pass(log, out, lines);
            } else {
                listener l = startlistener();
                b = pass(log, out, lines);
                heardin.push_back(stoplistener(l));
            }
        }
        without.push_back(a);
        with.push_back(b);
        ratios.push_back(b / a);
        std::printf("  round %d: %.2f and %.2f us a line, %.3f\n", r + 1, a, b, b / a);
        std::fflush(stdout);
    }
    std::sort(heardin.begin(), heardin.end());
    double ratio = median(ratios);
    std::printf("hook_bench: %ld lines, %d rounds\n", lines, rounds);
    std::printf("  without a listener    %8.2f us a line\n", median(without));
    std::printf("  with a listener       %8.2f us a line (events it got in a pass: %ld to %ld)\n",
                median(with), heardin.front(), heardin.back());
    std::printf("  with / without = %.3f, the median of the rounds   (goal <= %.2f: %s)\n", ratio,
                goal, ratio <= goal ? "met" : "NOT MET");
    std::filesystem::remove(log);
    std::filesystem::remove(out);
    Tcl_DeleteInterp(interp);
    return ratio <= goal ? 0 : 1;
}
