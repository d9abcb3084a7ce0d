// The filter pass: line ends, the "failed" test, strict decoding and what
// a pass does to the files around it. Every table runs with several read
// sizes, so that lines, CR LF pairs and characters fall across reads.

#include "logfilter/encoding.h"
#include "logfilter/filter_run.h"
#include "logfilter/keep_test.h"
#include "plain_filter.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "failing_read.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Runs the core over s with a given read size; returns the output and
// fills shown with every number the progress callback saw.
std::string
filter(const fs::path &dir, const std::string &s, std::size_t cap,
       std::vector<std::uint64_t> &shown, const platform::codeset &enc = utf8set)
{
    write(dir / "in", s);
    fs::remove(dir / "out");
    platform::file in = platform::openinput(dir / "in");
    platform::file out = platform::createoutput(dir / "out");
    shown.clear();
    filter_lines(in.get(), "in", out.get(), "out", enc, cap, [&](std::uint64_t x) {
        shown.push_back(x);
        return true;
    });
    in.reset();
    out.reset();
    return read(dir / "out");
}

struct line_case {
    const char *what;
    std::string in;
    std::string out;
    std::uint64_t lines;
};

const std::vector<line_case> line_cases = {
    {"empty file", "", "", 0},
    {"one line, no line end, kept", "x failed", "x failed", 1},
    {"one line, no line end, dropped", "x passed", "", 1},
    {"LF", "a\nfailed 1\nb\n", "failed 1" + nl, 3},
    {"CR LF", "a\r\nfailed 1\r\nb\r\n", "failed 1" + nl, 3},
    {"lone CR", "a\rfailed 1\rb\r", "failed 1" + nl, 3},
    {"mixed ends", "failed a\rfailed b\r\nfailed c\nfailed d",
     "failed a" + nl + "failed b" + nl + "failed c" + nl + "failed d", 4},
    {"LF CR is two ends", "failed\n\rfailed", "failed" + nl + "failed", 3},
    {"CR CR LF", "failed\r\r\nx", "failed" + nl, 3},
    {"only a CR", "\r", "", 1},
    {"only line ends", "\n\n\r\n\r", "", 4},
    {"NUL, FF and VT stay inside a line", std::string("a\0failed\f\vb\nc\0d\n", 15),
     std::string("a\0failed\f\vb", 11) + nl, 2},
    {"case matters", "Failed\nFAILED\nfAiled\nfaile d\nunfailed\nfailedfailed\n",
     "unfailed" + nl + "failedfailed" + nl, 6},
    {"help-text words play no part", "succeeded! failed\nParse reset Timeout\nskip complete\n",
     "succeeded! failed" + nl, 3},
    {"RTF is plain text", "{\\rtf1\\ansi\n\\par copy failed: a.jpg\n\\par ok\n}",
     "\\par copy failed: a.jpg" + nl, 4},
    {"Ctrl-Z is ordinary data", "a\x1a failed\nfailed\x1a\nz",
     "a\x1a failed" + nl + "failed\x1a" + nl, 3},
    {"Ctrl-Z first and alone on a line", "\x1a\r\nfailed after\r\n\x1a\nb\x1a failed",
     "failed after" + nl + "b\x1a failed", 4},
    {"UTF-8 text", "Prüfung failed ✓\nnö\n", "Prüfung failed ✓" + nl, 2},
};

TEST_F(files, lines_and_line_ends)
{
    std::vector<std::uint64_t> shown;
    for (std::size_t cap : {64, 65, 67, 100, 4096, 256 * 1024}) {
        for (const auto &c : line_cases) {
            EXPECT_EQ(filter(dir, c.in, cap, shown), c.out) << c.what << ", read size " << cap;
            ASSERT_EQ(shown.size(), c.lines) << c.what << ", read size " << cap;
            for (std::size_t i = 0; i < shown.size(); i++)
                EXPECT_EQ(shown[i], i + 1) << c.what;
        }
    }
}

// Lines longer than the buffer are tested and written in pieces.
TEST_F(files, lines_longer_than_the_buffer)
{
    std::vector<std::uint64_t> shown;
    std::string longkept = std::string(1000, 'a') + "fail" + "ed" + std::string(999, 'b');
    std::string longdrop = std::string(1000, 'a') + "faile" + std::string(999, 'b');
    std::string cut =
        std::string(300, 'x') + "é" + std::string(300, 'y') + " failed"; // é across reads
    std::string in = "short failed\n" + longkept + "\r\n" + longdrop + "\r" + cut + "\n" + longkept;
    std::string want = "short failed" + nl + longkept + nl + cut + nl + longkept;
    for (std::size_t cap : {64, 65, 99, 128, 1000, 4096})
        EXPECT_EQ(filter(dir, in, cap, shown), want) << "read size " << cap;
    EXPECT_EQ(shown.size(), 5u);
}

// What a run of the core gave: the output, the report, the lines shown.
struct result {
    std::string out;
    std::string error;
    std::uint64_t shown = 0;
};

result
attempt(const fs::path &dir, const std::string &s, std::size_t cap, const platform::codeset &enc)
{
    result r;
    std::vector<std::uint64_t> shown;
    try {
        r.out = filter(dir, s, cap, shown, enc);
    } catch (const std::range_error &e) {
        r.error = e.what();
        r.out = read(dir / "out");
    }
    r.shown = shown.size();
    return r;
}

// Line ends, characters, bad bytes and the word itself, each placed so
// that the end of the first read (the read size) falls before it, at
// every byte inside it, and after it: once in a line that starts the log
// and is longer than the buffer, once in a line that starts after a first
// line and so is read again from the buffer's front. Under UTF-8, a
// single-byte code page and GB18030, whose second bytes can be ASCII.
struct boundary_case {
    const char *what;
    std::string bytes;
    enum { kept, decides, dropped, bad } line; // what becomes of its line
};

struct boundary_encoding {
    const char *locale; // nullptr: UTF-8 without a locale
    std::vector<boundary_case> cases;
};

const std::vector<boundary_case> every_encoding = {
    {"LF", "\n", boundary_case::kept},
    {"CR LF", "\r\n", boundary_case::kept},
    {"lone CR", "\r", boundary_case::kept},
    {"CR CR LF", "\r\r\n", boundary_case::kept},
    {"LF CR", "\n\r", boundary_case::kept},
    {"failed", "failed", boundary_case::decides},
    {"failed, then a line end", "failed\r\n", boundary_case::decides},
    {"fai led", "fai\nled", boundary_case::dropped},
    {"FAILED: case matters", "FAILED", boundary_case::dropped},
    {"Failed: case matters", "Failed", boundary_case::dropped},
    {"fAiled: case matters", "fAiled", boundary_case::dropped},
};

const std::vector<boundary_encoding> boundary_encodings = {
    {nullptr,
     {{"two-byte character", "\xc3\xa9", boundary_case::kept},
      {"three-byte character", "\xe2\x82\xac", boundary_case::kept},
      {"four-byte character", "\xf0\x9f\x98\x80", boundary_case::kept},
      {"character cut by a letter",
       "\xe2\x82"
       "A",
       boundary_case::bad},
      {"surrogate", "\xed\xa0\x80", boundary_case::bad},
      {"lead byte before CR LF", "\xc2\r\n", boundary_case::bad}}},
#ifndef _WIN32 // POSIX locales; the Windows code pages have their own tests
    {"en_US.CP1252",
     {{"defined high byte", "\xe9\x80", boundary_case::kept},
      {"undefined byte", "\x81", boundary_case::bad}}},
    {"zh_CN.GB18030",
     {{"two-byte character", "\xb2\xe2", boundary_case::kept},
      {"four-byte character", "\x81\x30\x81\x30", boundary_case::kept},
      {"0x81 0x66 is one character, no f",
       "\x81"
       "failed",
       boundary_case::dropped},
      {"lead byte and a blank", "\x81\x20", boundary_case::bad},
      {"lead byte before LF", "\x81\n", boundary_case::bad}}},
#endif
};

TEST_F(files, cases_across_read_boundaries)
{
    for (const auto &be : boundary_encodings) {
        std::unique_ptr<locale_guard> lg;
        if (be.locale) {
            lg = std::make_unique<locale_guard>(be.locale);
            if (!lg->ok) {
                ADD_FAILURE() << "no locale " << be.locale << " (scripts/setup.sh generates it)";
                continue;
            }
        }
        const platform::codeset enc = be.locale ? platform::currentcodeset() : utf8set;
        std::vector<boundary_case> cases = every_encoding;
        cases.insert(cases.end(), be.cases.begin(), be.cases.end());
        for (std::size_t cap : {64, 97, 4096}) {
            for (const auto &c : cases) {
                for (std::size_t at = cap - c.bytes.size(); at <= cap + 1; at++) {
                    for (const std::string head : {"", "failed first\n"}) {
                        bool own =
                            c.line == boundary_case::decides || c.line == boundary_case::dropped;
                        std::string fill = own ? "" : "failed";
                        fill += std::string(at - head.size() - fill.size(), 'x');
                        std::string log = head + fill + c.bytes + "z\nfailed last\n";
                        std::string what = std::string(enc.name) + ", " + c.what + " at " +
                                           std::to_string(at) + ", read size " +
                                           std::to_string(cap) + (head.empty() ? "" : ", 2nd line");
                        result r = attempt(dir, log, cap, enc);
                        std::uint64_t badline = head.empty() ? 1 : 2;
                        if (c.line == boundary_case::bad) {
                            EXPECT_EQ(r.error.rfind("cannot read line " + std::to_string(badline) +
                                                        " of \"in\": it is not valid " + enc.name,
                                                    0),
                                      0u)
                                << what << ": " << r.error;
                            EXPECT_EQ(r.out, reference(log, badline - 1)) << what;
                        } else if (c.line == boundary_case::dropped) {
                            EXPECT_EQ(r.error, "") << what;
                            EXPECT_EQ(r.out, reference(head) + "failed last" + nl) << what;
                        } else {
                            EXPECT_EQ(r.error, "") << what;
                            EXPECT_EQ(r.out, reference(log)) << what;
                        }
                        std::uint64_t lines = 0;
                        reference(log, UINT64_MAX, &lines);
                        if (c.line != boundary_case::bad) {
                            EXPECT_EQ(r.shown, lines) << what;
                        }
                    }
                }
            }
        }
    }
}

#ifndef _WIN32
// A log that cannot seek: kept and dropped lines longer than the buffer
// come through a named pipe, whole or not at all.
TEST_F(files, long_lines_from_a_pipe)
{
    const std::size_t rs = config::read_size;
    const std::string kept =
        "x" + std::string(rs + 300 * 1024, 'k') + " failed " + std::string(rs / 2, 'k');
    const std::string dropped = std::string(3 * rs + 5, 'd') + " faile d";
    const std::string log = "a failed\n" + kept + "\r\n" + dropped + "\r" + "b\n" + dropped +
                            "\nfailed " + kept + "\nlast failed";
    std::signal(SIGPIPE, SIG_IGN); /* a pass that fails early must not kill the feeder */
    ASSERT_EQ(mkfifo((dir / "Test.rtf").c_str(), 0600), 0);
    std::thread feed([&] {
        std::ofstream f(dir / "Test.rtf", std::ios::binary);
        for (std::size_t i = 0; i < log.size(); i += 1000)
            f.write(log.data() + i,
                    static_cast<std::streamsize>(std::min<std::size_t>(1000, log.size() - i)));
    });
    std::uint64_t x = 0;
    try {
        x = filter_run(dir / "Test.rtf", dir / "Test-new.rtf", [](auto) { return true; });
    } catch (...) {
        feed.join();
        throw;
    }
    feed.join();
    EXPECT_EQ(x, 7u);
    EXPECT_TRUE(read(dir / "Test-new.rtf") == reference(log))
        << read(dir / "Test-new.rtf").size() << " bytes, want " << reference(log).size();
}

// Signals whose handler does not restart calls arrive while the pass
// waits on a pipe whose writer is slow: once, and again and again (an
// interval timer). Each cut read goes on, nothing is lost. The writer sends
// the rest of the log only when the handler has run as often as the case
// asks, so the signals come while the pass waits.
std::atomic<int> alarms;

TEST_F(files, signals_while_a_pipe_is_waited_on)
{
    struct signal_case {
        const char *what;
        long interval_us; // the timer's interval, 0 for one signal
        int signals;      // how many come before the rest of the log
    };
    const std::vector<signal_case> cases = {
        {"one signal", 0, 1},
        {"a signal every 2 ms", 2000, 50},
    };
    struct sigaction sa {
    }, old{};
    sa.sa_handler = [](int) { alarms++; };
    sigaction(SIGALRM, &sa, &old); /* no SA_RESTART */
    std::signal(SIGPIPE, SIG_IGN); /* a pass that fails early must not kill the feeder */
    sigset_t alrm;
    sigemptyset(&alrm);
    sigaddset(&alrm, SIGALRM);
    for (const auto &c : cases) {
        fs::remove(dir / "Test.rtf");
        fs::remove(dir / "Test-new.rtf");
        ASSERT_EQ(mkfifo((dir / "Test.rtf").c_str(), 0600), 0) << c.what;
        alarms = 0;
        std::atomic<bool> done = false;
        pthread_sigmask(SIG_BLOCK, &alrm, nullptr); /* the feeder inherits it: the pass gets them */
        std::thread feed([&] {
            std::ofstream f(dir / "Test.rtf", std::ios::binary);
            f << "a failed\nb\n" << std::flush;
            /* The pass has the pipe open: its open can no longer be cut short. */
            itimerval t{};
            t.it_value.tv_usec = 100'000;
            t.it_interval.tv_usec = c.interval_us;
            setitimer(ITIMER_REAL, &t, nullptr);
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (alarms < c.signals && !done && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            f << "c failed\n";
        });
        pthread_sigmask(SIG_UNBLOCK, &alrm, nullptr);
        std::string error;
        try {
            filter_run(dir / "Test.rtf", dir / "Test-new.rtf", [](auto) { return true; });
        } catch (const std::exception &e) {
            error = e.what();
        }
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        done = true;
        feed.join();
        EXPECT_GE(alarms, c.signals) << c.what;
        EXPECT_EQ(error, "") << c.what;
        EXPECT_EQ(read(dir / "Test-new.rtf"), "a failed" + nl + "c failed" + nl) << c.what;
    }
    sigaction(SIGALRM, &old, nullptr);
}

// A read that fails keeps what came before it: the lines read whole before
// the failure are filtered and kept, then the failure is reported. The
// failing read comes inside the same fill as the bytes before it, so a
// fill that dropped them would lose those lines. The report gives the
// read's own errno, and "Input/output error" for a read that sets none,
// never a reason left from before: the progress display sets errno after
// every line here, as drawing may.
TEST_F(files, a_failing_read_keeps_the_lines_before_it)
{
    struct readfail_case {
        const char *what;
        std::string log;
        std::size_t failat; // the byte at which reading fails
        std::string out;
        int err = EIO; // the errno the read fails with; 0: none
    };
    const std::string longline = std::string(300, 'x') + " failed";
    // Lines shown before a later read fails, at the small read sizes.
    std::string many, manyout;
    for (int i = 0; i < 6; i++)
        many += "a failed\nb\nc failed\nd\n";
    for (int i = 0; i < 5; i++) // the read fails right after the fifth
        manyout += "a failed" + nl + "c failed" + nl;
    const std::vector<readfail_case> cases = {
        {"at the first byte", "a failed\n", 0, ""},
        {"inside a line", "a failed\nb\nc failed\nd fai", 25, "a failed" + nl + "c failed" + nl},
        {"right after a line end", "a failed\nb failed\nc failed\n", 18,
         "a failed" + nl + "b failed" + nl},
        {"at the end of the log", "a failed\r\nb\r\nc failed", 21, "a failed" + nl},
        {"inside a line longer than the buffer", "a failed\n" + longline + "\nb failed\n", 200,
         "a failed" + nl},
        {"after a line longer than the buffer", "a failed\n" + longline + "\nb failed\n", 318,
         "a failed" + nl + longline + nl},
        {"a later read that sets no errno", many, 110, manyout, 0},
        {"a later read that fails with its own reason", many, 110, manyout, ENXIO},
    };
    for (std::size_t cap : {64, 65, 4096}) {
        for (const auto &c : cases) {
            ASSERT_LE(c.failat, c.log.size()) << c.what;
            fs::remove(dir / "out");
            std::FILE *in = failing_stream(c.log, c.failat, c.err);
            ASSERT_NE(in, nullptr);
            std::setvbuf(in, nullptr, _IONBF, 0); /* as the program opens a log */
            platform::file guard(in, std::fclose);
            platform::file out = platform::createoutput(dir / "out");
            std::string error;
            try {
                filter_lines(in, "in", out.get(), "out", utf8set, cap, [](auto) {
                    errno = EPERM;
                    return true;
                });
            } catch (const std::system_error &e) {
                error = e.what();
            }
            out.reset();
            EXPECT_EQ(error,
                      "cannot read \"in\": " + std::string(std::strerror(c.err ? c.err : EIO)))
                << c.what << ", read size " << cap;
            EXPECT_EQ(read(dir / "out"), c.out) << c.what << ", read size " << cap;
        }
    }
}

// The output may not grow beyond a limit (a full disk, a file-size
// limit). A long line is written piece by piece before it is known to be
// kept: a dropped one that does not fit must not fail the pass, a kept one
// must, leaving the kept lines before it.
TEST_F(files, long_lines_at_a_size_limit)
{
    const std::size_t cap = 64, limit = 1000;
    struct limit_case {
        const char *what;
        std::string log;
        std::string out;
        const char *error; // how the report starts, "" for none
    };
    const std::string big(3000, 'x');
    const std::vector<limit_case> cases = {
        {"a dropped line beyond the limit", "a failed\n" + big + "\nb failed\n",
         "a failed" + nl + "b failed" + nl, ""},
        {"a dropped line beyond the limit, last", "a failed\n" + big, "a failed" + nl, ""},
        {"a kept line beyond the limit", "a failed\n" + big + " failed\nb failed\n",
         "a failed" + nl, "cannot write to \"out\""},
        {"a kept line beyond the limit, then a bad byte",
         "a failed\n" + big + " failed \xff\nb failed\n", "a failed" + nl,
         "cannot read line 2 of \"in\""},
    };
    auto xfsz = std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    for (const auto &c : cases) {
        write(dir / "in", c.log);
        fs::remove(dir / "out");
        platform::file in = platform::openinput(dir / "in");
        platform::file out = platform::createoutput(dir / "out");
        rlimit small = before;
        small.rlim_cur = limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        std::string error;
        try {
            filter_lines(in.get(), "in", out.get(), "out", utf8set, cap, [](auto) { return true; });
        } catch (const std::exception &e) {
            error = e.what();
        }
        setrlimit(RLIMIT_FSIZE, &before);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
        EXPECT_EQ(error.empty(), !*c.error) << c.what << ": " << error;
        EXPECT_EQ(read(dir / "out"), c.out) << c.what;
    }
    std::signal(SIGXFSZ, xfsz);
}
#endif

TEST_F(files, stops_when_the_window_is_gone)
{
    write(dir / "in", "failed 1\nfailed 2\nfailed 3\nfailed 4\n");
    std::uint64_t x = filter_run(dir / "in", dir / "out", [](std::uint64_t n) { return n < 2; });
    EXPECT_EQ(x, 2u);
    EXPECT_EQ(read(dir / "out"), "failed 1" + nl + "failed 2" + nl);
}

// Strict decoding: the lines before the bad one are kept, the bad one is
// not, and the report names its number.
struct decode_case {
    const char *what;
    const platform::codeset &enc;
    std::string in;
    std::string out;
    const char *line;
};

const std::vector<decode_case> decode_cases = {
    {"lone continuation byte", utf8set, "failed 1\nfailed \x80\nfailed 3\n", "failed 1" + nl,
     "line 2 "},
    {"overlong form", utf8set, "failed \xc0\xaf\n", "", "line 1 "},
    {"surrogate", utf8set, "failed\nfailed\n\xed\xa0\x80\n", "failed" + nl + "failed" + nl,
     "line 3 "},
    {"above U+10FFFF", utf8set, "\xf4\x90\x80\x80", "", "line 1 "},
    {"cut off by the line end", utf8set, "failed \xe2\x82\nfailed\n", "", "line 1 "},
    {"cut off by the end of file", utf8set, "failed\nfailed \xe2\x82", "failed" + nl, "line 2 "},
    {"high byte in ASCII", asciiset, "failed\nfailed \xe9\n", "failed" + nl, "line 2 "},
};

TEST_F(files, undecodable_bytes_end_the_pass)
{
    std::vector<std::uint64_t> shown;
    for (std::size_t cap : {64, 4096}) {
        for (const auto &c : decode_cases) {
            try {
                filter(dir, c.in, cap, shown, c.enc);
                ADD_FAILURE() << c.what << ": no error";
            } catch (const std::range_error &e) {
                EXPECT_NE(std::string(e.what()).find(c.line), std::string::npos)
                    << c.what << ": " << e.what();
            }
            EXPECT_EQ(read(dir / "out"), c.out) << c.what;
        }
    }
}

// The core is built with its asserts in wherever tests run, and they fire:
// a line reader asked to give back bytes of a line it never handed out.
TEST(build, the_asserts_are_in)
{
    ASSERT_TRUE(filter_asserts()) << "the filter core was built with NDEBUG: its asserts are out";
#ifndef _WIN32
    EXPECT_DEATH(
        {
            linereader r = startreader(nullptr, "in", 64);
            giveback(r, 1);
        },
        "Assertion");
#endif
}

TEST(scanners, valid_utf8_is_accepted_whole)
{
    const std::string ok[] = {
        "\x7f",         "\xc2\x80",     "\xdf\xbf",         "\xe0\xa0\x80",
        "\xed\x9f\xbf", "\xee\x80\x80", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf"};
    for (const auto &s : ok) {
        EXPECT_EQ(utf8scan(s.data(), s.size(), true), static_cast<std::ptrdiff_t>(s.size()));
        // Cut short, the character waits for the next piece.
        if (s.size() > 1) {
            EXPECT_EQ(utf8scan(s.data(), s.size() - 1, false), 0);
        }
    }
}

// The keep test fed a line in two pieces cut at every place: the word is
// found across the cut, and a match that breaks there, or that differs
// in case, is no match.
TEST(scanners, failed_is_found_across_pieces)
{
    auto fedin2 = [](const std::string &s, std::size_t cut) {
        keeptest t = starttest(utf8set);
        fed f = feed(t, {s.data(), cut, true, false, false, 1});
        EXPECT_EQ(f.used, static_cast<std::ptrdiff_t>(cut));
        return feed(t, {s.data() + cut, s.size() - cut, false, true, true, 1}).keep;
    };
    const struct {
        std::string line;
        bool keep;
    } cases[] = {
        {"xxfailedyy", true},  {"faixled", false},    {"xxFAILEDyy", false},
        {"xxFailedyy", false}, {"xxfAiledyy", false}, {"xxfaileDyy", false},
    };
    for (const auto &c : cases) {
        for (std::size_t cut = 0; cut <= c.line.size(); cut++)
            EXPECT_EQ(fedin2(c.line, cut), c.keep) << c.line << " cut at " << cut;
    }
}

#ifndef _WIN32
// A multibyte locale whose second bytes can be ASCII letters: "failed"
// counts only as six characters of its own, in its own case, and broken
// pairs fail. (The Windows code pages have their own tests.)
TEST_F(files, multibyte_locale_matches_characters)
{
    locale_guard gb18030("zh_CN.GB18030");
    ASSERT_TRUE(gb18030.ok) << "no locale zh_CN.GB18030 (scripts/setup.sh generates it)";
    platform::codeset enc = platform::currentcodeset();
    std::vector<std::uint64_t> shown;
    const std::string in = "\x81"
                           "failed\n" // 0x81 0x66 is one character: no "failed"
                           "\xb2\xe2\xca\xd4 failed\r\n"
                           "\xb2\xe2 FAILED\n"
                           "Failed \xb2\xe2\n"
                           "fAiled\n"
                           "\x81\x30\x81\x30"
                           "failed";
    for (std::size_t cap : {64, 65, 4096}) {
        EXPECT_EQ(filter(dir, in, cap, shown, enc), "\xb2\xe2\xca\xd4 failed" + nl +
                                                        "\x81\x30\x81\x30"
                                                        "failed")
            << "read size " << cap;
        EXPECT_EQ(shown.size(), 6u);
    }
    for (const std::string bad : {"ok failed\n\x81\x20 failed\n", "ok failed\n\x81\n"}) {
        EXPECT_THROW(filter(dir, bad, 64, shown, enc), std::range_error);
        EXPECT_EQ(read(dir / "out"), "ok failed" + nl);
    }
}

#endif

// The files a pass touches, and the ones it must not.
TEST_F(files, replaces_an_earlier_output)
{
    write(dir / "Test.rtf", "a failed\nb\n");
    write(dir / "Test-new.rtf", "old text that must go\n");
    for (int pass = 0; pass < 2; pass++) {
        EXPECT_EQ(filter_run(dir / "Test.rtf", dir / "Test-new.rtf", [](auto) { return true; }),
                  2u);
        EXPECT_EQ(read(dir / "Test-new.rtf"), "a failed" + nl);
    }
}

#ifndef _WIN32
// Symbolic links: Wine has none, Windows only with a privilege.
TEST_F(files, a_link_to_a_file_is_replaced_not_written_through)
{
    write(dir / "Test.rtf", "failed\n");
    write(dir / "elsewhere", "keep me\n");
    fs::create_symlink(dir / "elsewhere", dir / "Test-new.rtf");
    filter_run(dir / "Test.rtf", dir / "Test-new.rtf", [](auto) { return true; });
    EXPECT_FALSE(fs::is_symlink(dir / "Test-new.rtf"));
    EXPECT_EQ(read(dir / "Test-new.rtf"), "failed" + nl);
    EXPECT_EQ(read(dir / "elsewhere"), "keep me\n");
}

TEST_F(files, what_is_not_a_regular_file_is_left_alone)
{
    write(dir / "Test.rtf", "failed\n");
    fs::create_directory(dir / "folder");
    const std::vector<std::pair<const char *, std::function<void(const fs::path &)>>> kinds = {
        {"folder", [&](const fs::path &p) { fs::create_directory(p); }},
        {"link to a folder",
         [&](const fs::path &p) { fs::create_directory_symlink(dir / "folder", p); }},
        {"link to a device", [&](const fs::path &p) { fs::create_symlink("/dev/null", p); }},
        {"dangling link", [&](const fs::path &p) { fs::create_symlink(dir / "nothing", p); }},
    };
    for (const auto &[what, make] : kinds) {
        fs::path out = dir / "Test-new.rtf";
        make(out);
        try {
            filter_run(dir / "Test.rtf", out, [](auto) { return true; });
            ADD_FAILURE() << what << ": no error";
        } catch (const std::system_error &e) {
            EXPECT_NE(std::string(e.what()).find("Test-new.rtf"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(dir / "nothing")) << what;
        EXPECT_TRUE(fs::is_directory(dir / "folder")) << what;
        fs::remove(out);
    }
    EXPECT_EQ(read(dir / "Test.rtf"), "failed\n");
}

TEST_F(files, the_log_itself_is_never_the_output)
{
    write(dir / "Test-new.rtf", "failed\nkeep\n");
    fs::create_symlink(dir / "Test-new.rtf", dir / "Test.rtf");
    EXPECT_THROW(filter_run(dir / "Test.rtf", dir / "Test-new.rtf", [](auto) { return true; }),
                 std::system_error);
    EXPECT_EQ(read(dir / "Test-new.rtf"), "failed\nkeep\n");
}
#endif

TEST_F(files, missing_log_leaves_an_empty_output)
{
    try {
        filter_run(dir / "none.rtf", dir / "none-new.rtf", [](auto) { return true; });
        ADD_FAILURE() << "no error";
    } catch (const std::system_error &e) {
        EXPECT_NE(std::string(e.what()).find("none.rtf"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::exists(dir / "none-new.rtf"));
    EXPECT_EQ(fs::file_size(dir / "none-new.rtf"), 0u);
}

} // namespace
