// Serving the window on X11 (platform::serveevents), held to its promise
// in time while the lines of a pass come: input is served within 2 ms of
// its arrival, and what the X server shows is at most 2 ms behind the
// Count caption. The program's own window and Count caption, built and
// served as the program builds and serves them, on an Xvfb this test
// starts itself. The pass is simulated by lines that each set the caption
// and serve, run inside an event handler as the program's pass runs inside
// Start's action, where Tcl's service mode is TCL_SERVICE_NONE. What the X
// server holds is read back through a second connection, as pixels of the
// Count button.
//
// The bounds are what a user would not notice, numbers of the test's own.
// They are held against the times at which lines begin, so a line that the
// machine holds up (a loaded CPU) moves them with it: a check fails only
// on a line that began past a bound and still did not do what was due.
// Nothing here bounds how long a line may take.
//
// Also the contract of showing the window the first time
// (platform::showwindow), which is asserted.

#include "config.h"
#include "mainwindow/window_build.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <tcl.h>
#include <tk.h>

#include "closebox.h" /* after gtest: Xlib defines None and Bool */

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using clock_type = std::chrono::steady_clock;

/* Input waits no longer than this for a line of a pass to serve it. */
constexpr std::chrono::milliseconds inputbound{2};
/* The X server shows a caption at most this long after it was replaced. */
constexpr std::chrono::milliseconds screenbound{2};
/* A pause longer than both, between two lines: a log that comes slowly. */
constexpr std::chrono::milliseconds pause{3};

Tcl_Interp *interp; /* the program's window, made once in main */
Display *xdisplay;  /* its connection to the X server */
long caption;       /* the number the last line showed */
int closes;         /* close-box requests the window has served */

void quit();
[[noreturn]] void lost(const char *display);

// One line of a pass: a new Count caption, then the window served, as
// the program's showprogress does it.
void
line()
{
    setcount(interp, std::to_string(++caption));
    platform::serveevents();
}

// Runs body the way the program runs a pass: inside a handler that
// Tcl_DoOneEvent calls, as Start's action is. Gives the service mode that
// body saw there.
template <class F>
int
inaction(F body)
{
    struct context {
        F *body;
        int mode;
        bool done;
    } c{&body, -1, false};
    Tcl_CreateTimerHandler(
        0,
        [](ClientData cd) {
            auto *ctx = static_cast<context *>(cd);
            ctx->mode = Tcl_GetServiceMode();
            (*ctx->body)();
            ctx->done = true;
        },
        &c);
    while (!c.done)
        Tcl_DoOneEvent(TCL_ALL_EVENTS);
    return c.mode;
}

// Serves everything until the window has nothing pending, here or on the
// connection: nothing unread is left in its socket.
void
quiesce()
{
    do {
        while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
        }
        XSync(xdisplay, False);
    } while (QLength(xdisplay) > 0);
}

// Another client of the X server, closed at the end of the scope.
using connection = std::unique_ptr<Display, int (*)(Display *)>;

connection
otherclient()
{
    return {XOpenDisplay(nullptr), XCloseDisplay};
}

// The X window of the toplevel's frame, the one a window manager sends
// the close box's request to.
Window
framewindow()
{
    EXPECT_EQ(tk(interp, {"wm", "frame", config::window}), TCL_OK);
    return std::strtoul(Tcl_GetStringResult(interp), nullptr, 0);
}

// Gives the close box a handler that counts its requests in closes, so
// that the window stays; or, with on false, Tk's own again.
void
countclosebox(bool on)
{
    Tcl_CreateObjCommand(
        interp, "closebox",
        [](ClientData, Tcl_Interp *, int, Tcl_Obj *const[]) {
            closes++;
            return TCL_OK;
        },
        nullptr, nullptr);
    EXPECT_EQ(
        tk(interp, {"wm", "protocol", config::window, "WM_DELETE_WINDOW", on ? "closebox" : ""}),
        TCL_OK);
}

// Sends the close box's request from the other client and waits until it
// is in the window's socket, which must hold nothing else (quiesce). False
// if it never comes.
bool
closeboxwaiting(Display *other, Window frame)
{
    sendclose(other, frame);
    XSync(other, False);
    pollfd p{ConnectionNumber(xdisplay), POLLIN, 0};
    return poll(&p, 1, 60000) == 1;
}

// A close-box request that another client sends during a pass is served
// within inputbound of its arrival: no line that begins that long after it
// arrived ends without having served it. The request comes after a number
// of lines that sets it at many phases of the serving, and in some rounds
// after a pause, so that the line after it is the first to look. The close
// box is given a handler that counts, so that the window stays.
TEST(serveevents, serves_input_within_two_milliseconds_of_its_arrival)
{
    connection other = otherclient();
    ASSERT_TRUE(other) << "cannot open the display a second time";
    Window frame = framewindow();
    countclosebox(true);

    struct round {
        long before;   /* lines between the last request and this one */
        bool paused;   /* a pause between the request and the next line */
        bool served{}; /* the request was served */
        long lines{};  /* the lines until it was */
        long late{};   /* lines begun inputbound after its arrival that did not serve it */
        double ms{};   /* from its arrival to its serving */
    };
    struct when {
        long before; /* lines before the request */
        bool paused; /* a pause after it */
    };
    constexpr when cases[] = {{1, false},   {7, false}, {19, false}, {40, false}, {63, false},
                              {150, false}, {2, true},  {30, true},  {111, true}};
    std::vector<round> rounds;
    for (const when &c : cases)
        rounds.push_back({c.before, c.paused});
    constexpr long giveup = 100000; /* lines: the pump has lost the event */
    int mode = inaction([&] {
        for (round &r : rounds) {
            for (long i = 0; i < r.before; i++)
                line();
            int before = closes;
            sendclose(other.get(), frame);
            XSync(other.get(), False); /* the server has written it to the window */
            clock_type::time_point arrived = clock_type::now();
            if (r.paused)
                while (clock_type::now() - arrived < pause)
                    poll(nullptr, 0, 1);
            while (closes == before && r.lines < giveup) {
                clock_type::time_point began = clock_type::now();
                line();
                r.lines++;
                if (closes == before && began - arrived >= inputbound)
                    r.late++;
            }
            r.served = closes > before;
            r.ms = std::chrono::duration<double, std::milli>(clock_type::now() - arrived).count();
        }
    });
    EXPECT_EQ(mode, TCL_SERVICE_NONE) << "the lines did not run as a pass runs";
    for (const round &r : rounds) {
        EXPECT_TRUE(r.served) << "after " << r.before << " lines"
                              << (r.paused ? " and a pause" : "")
                              << ": the close box was never served";
        EXPECT_EQ(r.late, 0) << "after " << r.before << " lines" << (r.paused ? " and a pause" : "")
                             << ": the close box was served " << r.ms
                             << " ms after it arrived, at line " << r.lines << ", after " << r.late
                             << " lines that began "
                             << std::chrono::milliseconds(inputbound).count()
                             << " ms or more after it arrived";
    }
    countclosebox(false);
}

// A Tcl timer that falls due during a pass fires at the latest in the
// first line that begins timerbound after it fell due: the signals' pipe,
// which only Tcl's full loop reads, is served as soon. Rounds follow each
// other at once, so a round starts just after the full loop that fired the
// round before.
TEST(serveevents, fires_a_due_timer_within_fifty_milliseconds)
{
    constexpr auto timerbound = std::chrono::milliseconds(50);
    constexpr int rounds = 3;
    constexpr auto giveup = std::chrono::seconds(30);
    struct result {
        bool fired;
        long lines, late; /* lines until it fired; those begun an interval after it was due */
    };
    std::vector<result> got;
    int mode = inaction([&] {
        for (int r = 0; r < rounds; r++) {
            bool fired = false;
            Tcl_CreateTimerHandler(
                0, [](ClientData cd) { *static_cast<bool *>(cd) = true; }, &fired);
            clock_type::time_point due = clock_type::now();
            result res{false, 0, 0};
            for (;;) {
                clock_type::time_point t = clock_type::now();
                if (t - due > giveup)
                    break;
                line();
                res.lines++;
                if (fired) {
                    res.fired = true;
                    break;
                }
                if (t - due >= timerbound)
                    res.late++;
            }
            got.push_back(res);
        }
    });
    EXPECT_EQ(mode, TCL_SERVICE_NONE) << "the lines did not run as a pass runs";
    ASSERT_EQ(got.size(), static_cast<std::size_t>(rounds));
    for (int r = 0; r < rounds; r++) {
        EXPECT_TRUE(got[r].fired) << "round " << r << ": the timer never fired";
        EXPECT_EQ(got[r].late, 0) << "round " << r << ": the timer fired at line " << got[r].lines
                                  << ", after " << got[r].late << " lines that began more than "
                                  << timerbound.count() << " ms after it was due";
    }
}

// The Count button's pixels as the X server holds them, read by another
// client once the server has read all that the window's connection has
// sent (the socket's queue is empty, a condition waited for). Empty if
// the server does not get there.
std::vector<char>
onscreen(Display *other)
{
    Tk_Window btn = Tk_NameToWindow(interp, config::btn_cnt, Tk_MainWindow(interp));
    int unread = 1;
    for (int i = 0; i < 60000 && unread > 0; i++) {
        if (ioctl(ConnectionNumber(xdisplay), SIOCOUTQ, &unread) != 0)
            return {};
        if (unread > 0)
            poll(nullptr, 0, 1);
    }
    if (unread > 0)
        return {};
    XSync(other, False);
    XImage *im = XGetImage(other, Tk_WindowId(btn), 0, 0, static_cast<unsigned>(Tk_Width(btn)),
                           static_cast<unsigned>(Tk_Height(btn)), AllPlanes, ZPixmap);
    if (!im)
        return {};
    std::vector<char> px(im->data, im->data + im->bytes_per_line * im->height);
    XDestroyImage(im);
    return px;
}

// The pixels of the Count button showing text: drawn, sent and waited
// for on the window's connection, then read by the other client.
std::vector<char>
drawn(Display *other, const std::string &text)
{
    setcount(interp, text);
    while (Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT)) {
    }
    XSync(xdisplay, False);
    return onscreen(other);
}

// A line that has served input sends what it drew to the server at once,
// whatever the time since the last flush: served here with a look at the
// connection that is never due by time, the close-box request read into
// Xlib's queue beforehand (as the toolkit's own waits for the server read
// what has come), the line that serves it leaves its own caption on the
// server.
TEST(serveevents, sends_its_output_once_it_has_served_input)
{
    connection other = otherclient();
    ASSERT_TRUE(other) << "cannot open the display a second time";
    Window frame = framewindow();
    countclosebox(true);
    constexpr auto never = std::chrono::hours(24);
    constexpr int rounds = 3;
    struct result {
        bool served, shown;
    };
    std::vector<result> got;
    inaction([&] {
        for (int r = 0; r < rounds; r++) {
            quiesce();
            int before = closes;
            if (!closeboxwaiting(other.get(), frame)) {
                ADD_FAILURE() << "the event never reached the window's connection";
                return;
            }
            XEventsQueued(xdisplay, QueuedAfterReading);
            std::string text = std::to_string(++caption);
            setcount(interp, text);
            platform::serveevents(never);
            std::vector<char> now = onscreen(other.get());
            got.push_back({closes > before, !now.empty() && now == drawn(other.get(), text)});
        }
    });
    countclosebox(false);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(rounds));
    for (int r = 0; r < rounds; r++) {
        EXPECT_TRUE(got[r].served) << "round " << r << ": the close box was not served";
        EXPECT_TRUE(got[r].shown) << "round " << r
                                  << ": the server does not show the caption of the line that"
                                     " served input";
    }
}

// What the X server shows is at most screenbound behind the Count
// caption: after any line of a pass, the caption on the server is that
// line's, or one that was replaced less than screenbound before this line
// began. Checked after blocks of lines that end at many phases of the
// flushing, and after a slow line, one that begins a pause after the line
// before it (a log that comes slowly from a pipe; the pause is the
// fixture), which must show itself. Then at the end of a pass, which
// returns to the event loop, the server shows the last caption.
TEST(serveevents, the_server_shows_the_caption_of_two_milliseconds_ago_at_most)
{
    connection other = otherclient();
    ASSERT_TRUE(other) << "cannot open the display a second time";
    struct check {
        long line;     /* the caption when checked */
        long shown;    /* the caption on the server; -1 none of the last ones */
        double behind; /* ms from the end of the shown line to the start of the last */
    };
    std::vector<check> checks;
    std::string last;
    inaction([&] {
        long base = caption + 1;                          /* the first line of the test */
        std::vector<clock_type::time_point> began, ended; /* of line base + i */
        auto lines = [&](long n) {
            for (long i = 0; i < n; i++) {
                began.push_back(clock_type::now());
                line();
                ended.push_back(clock_type::now());
            }
        };
        auto look = [&] {
            std::vector<char> now = onscreen(other.get());
            check c{caption, -1, 0};
            for (long k = caption; k >= base && !now.empty(); k--) {
                if (drawn(other.get(), std::to_string(k)) == now) {
                    c.shown = k;
                    c.behind = std::chrono::duration<double, std::milli>(
                                   began.back() - ended[static_cast<std::size_t>(k - base)])
                                   .count();
                    break;
                }
            }
            checks.push_back(c);
        };
        for (long block = 20; block <= 1000; block += 70) {
            lines(block);
            look();
            while (clock_type::now() - ended.back() < pause)
                poll(nullptr, 0, 1);
            lines(1);
            look();
        }
        last = config::done_head + std::to_string(caption) + config::done_tail;
        setcount(interp, last);
        platform::serveevents();
    });
    Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT); /* the event loop's next turn */
    std::vector<char> end = onscreen(other.get());

    double limit = std::chrono::duration<double, std::milli>(screenbound).count();
    for (const check &c : checks) {
        EXPECT_NE(c.shown, -1) << "after line " << c.line
                               << " the server shows none of the test's captions";
        if (c.shown != -1 && c.shown != c.line) {
            EXPECT_LT(c.behind, limit)
                << "after line " << c.line << " the server shows line " << c.shown << ", "
                << c.line - c.shown << " lines and " << c.behind << " ms behind";
        }
    }
    EXPECT_FALSE(end.empty());
    EXPECT_TRUE(end == drawn(other.get(), last))
        << "at the end of the pass the server does not show \"" << last << "\"";
}

std::atomic<int> watchedfd{-1}; /* the socket whose reads are counted */
std::atomic<long> socketreads;  /* the reads of it so far */

} // namespace

// The socket calls that read, in place of the C library's (which they
// call): each read of watchedfd is counted, whatever reads it (Xlib's xcb
// reads with recvmsg).
extern "C" ssize_t
recvmsg(int fd, struct msghdr *m, int flags)
{
    static auto real =
        reinterpret_cast<ssize_t (*)(int, struct msghdr *, int)>(dlsym(RTLD_NEXT, "recvmsg"));
    if (fd == watchedfd)
        socketreads++;
    return real(fd, m, flags);
}

extern "C" ssize_t
recv(int fd, void *buf, std::size_t n, int flags)
{
    static auto real =
        reinterpret_cast<ssize_t (*)(int, void *, std::size_t, int)>(dlsym(RTLD_NEXT, "recv"));
    if (fd == watchedfd)
        socketreads++;
    return real(fd, buf, n, flags);
}

extern "C" ssize_t
read(int fd, void *buf, std::size_t n)
{
    static auto real =
        reinterpret_cast<ssize_t (*)(int, void *, std::size_t)>(dlsym(RTLD_NEXT, "read"));
    if (fd == watchedfd)
        socketreads++;
    return real(fd, buf, n);
}

namespace
{

// Lines that come fast do not each look at the X connection: a look (a
// flush, which reads the socket without waiting) is due once a
// millisecond at most, and Xlib's queue is looked at where it lies, which
// reads nothing. Counted in lines that draw nothing, whose reads are the
// serving's own (Tk reads the socket too when it draws a caption, about
// once a line): a few hundred of them, in far less than a millisecond on
// an idle machine, may read the socket a few times, plus a few for every
// millisecond they took (a loaded machine).
TEST(serveevents, reads_the_connection_a_few_times_in_hundreds_of_fast_lines)
{
    constexpr int lines = 400;
    constexpr long few = 8; /* reads of one look or so: until the socket is empty */
    long reads = 0;
    double ms = 0;
    inaction([&] {
        quiesce();
        watchedfd = ConnectionNumber(xdisplay);
        long before = socketreads;
        clock_type::time_point t0 = clock_type::now();
        for (int i = 0; i < lines; i++)
            platform::serveevents();
        ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
        reads = socketreads - before;
        watchedfd = -1;
    });
    EXPECT_LE(reads, few + static_cast<long>(few * ms))
        << lines << " lines in " << ms << " ms read the window's connection " << reads << " times";
}

// showwindow's contract is asserted: called on a window that has been
// shown (the test's, which the event loop has mapped), or on one holding a
// widget that no geometry manager holds (in an interpreter of its own), it
// stops the program. Each runs in a child process of its own.
TEST(showwindow, asserts_what_must_hold_before_it)
{
    EXPECT_DEATH(platform::showwindow(interp), "Assertion `!shown' failed");
    EXPECT_DEATH(
        {
            Tcl_Interp *ip = Tcl_CreateInterp();
            if (Tcl_Init(ip) == TCL_OK && Tk_Init(ip) == TCL_OK &&
                tk(ip, {"button", ".unplaced"}) == TCL_OK)
                platform::showwindow(ip);
        },
        "Assertion `placed' failed");
}

// readback: all that f holds, from its start.
std::string
readback(std::FILE *f)
{
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;)
        s += static_cast<char>(c);
    return s;
}

// What standard error says when watchend cannot make its pipe because no
// descriptor is left.
std::string
nopipereport()
{
    return std::string(config::program) +
           ": signals will not end the program as Exit does: pipe2: " + std::strerror(EMFILE) +
           "\n";
}

// When the process may open no more files, watchend cannot make the pipe
// its signal handlers wake the program through: standard error says so at
// start, with the system's reason, and the program goes on.
TEST(watchend, reports_a_pipe_it_cannot_make)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> err(std::tmpfile(), std::fclose);
    ASSERT_TRUE(err) << std::strerror(errno);
    int saved = dup(2);
    ASSERT_GE(saved, 0) << std::strerror(errno);
    int lowest = dup(0); /* the lowest free descriptor: the only one the limit leaves */
    ASSERT_GE(lowest, 0) << std::strerror(errno);
    close(lowest);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0) << std::strerror(errno);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(lowest) + 1;

    std::fflush(stderr);
    dup2(fileno(err.get()), 2);
    int set = setrlimit(RLIMIT_NOFILE, &tight);
    int e = errno;
    platform::watchend(interp, quit, lost);
    setrlimit(RLIMIT_NOFILE, &old);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    ASSERT_EQ(set, 0) << std::strerror(e);

    EXPECT_EQ(readback(err.get()), nopipereport());
}

// Then the signals keep their own action, as the report says: SIGTERM
// still ends the process at once. Seen in a child, which starts as the
// program does, with SIGTERM at its default action (this process set up
// its handler in main), and may open only its lowest free descriptor.
TEST(watchend, without_its_pipe_leaves_a_signal_its_own_action)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> err(std::tmpfile(), std::fclose);
    ASSERT_TRUE(err) << std::strerror(errno);
    std::fflush(stderr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        dup2(fileno(err.get()), 2);
        std::signal(SIGTERM, SIG_DFL);
        int lowest = dup(0); /* Tcl closes its notifier's descriptors in a child */
        if (lowest < 0)
            _exit(3);
        close(lowest);
        rlimit tight{};
        getrlimit(RLIMIT_NOFILE, &tight);
        tight.rlim_cur = static_cast<rlim_t>(lowest) + 1;
        if (setrlimit(RLIMIT_NOFILE, &tight) != 0)
            _exit(3);
        platform::watchend(interp, quit, lost);
        alarm(20); /* a handler that swallowed the signal may leave the child stuck */
        raise(SIGTERM);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid) << std::strerror(errno);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << "after the failed pipe, SIGTERM did not end the process by its default action: "
        << (WIFSIGNALED(status) ? "killed by " + std::string(strsignal(WTERMSIG(status)))
                                : "exit status " + std::to_string(WEXITSTATUS(status)));
    EXPECT_EQ(readback(err.get()), nopipereport())
        << "the child's pipe did not fail as the fixture means it to";
}

// What ends the test program: a request to end (it has none), or a lost
// display.
void
quit()
{
}

[[noreturn]] void
lost(const char *display)
{
    std::fprintf(stderr, "serve_tests: lost the connection to display \"%s\"\n", display);
    std::_Exit(1);
}

// An Xvfb of the test's own, started by startxvfb.sh, which waits until
// it answers; DISPLAY names it. The server ends with this process: the
// script ends with it (its parent-death signal), and the server with the
// script. Gives the script's process, or -1 (the script's report, which
// names the server, is then on standard error).
pid_t
startxvfb()
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execlp("bash", "bash", KESTOV_STARTXVFB, "1024x768x24", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string name;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        name += c;
    close(fds[0]);
    if (pid > 0 && name.empty())
        waitpid(pid, nullptr, 0);
    if (pid < 0 || name.empty())
        return -1;
    setenv("DISPLAY", name.c_str(), 1);
    return pid;
}

} // namespace

int
main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe"); /* Tcl's notifier runs a thread */
    pid_t xvfb = startxvfb();
    if (xvfb < 0) {
        std::fprintf(stderr, "serve_tests: Xvfb did not start\n");
        return 1;
    }

    Tcl_FindExecutable(argv[0]);
    interp = Tcl_CreateInterp();
    if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK ||
        buildwindow(interp, nullptr) != TCL_OK || tk(interp, {"update"}) != TCL_OK) {
        std::fprintf(stderr, "serve_tests: %s\n", Tcl_GetStringResult(interp));
        return 1;
    }
    platform::watchend(interp, quit, lost);
    xdisplay = Tk_Display(Tk_MainWindow(interp));

    int r = RUN_ALL_TESTS();
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return r;
}
