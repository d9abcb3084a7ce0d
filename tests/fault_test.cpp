// Whole passes under faults and bad input: a full disk, a cut-back or a
// close of the output that fails, file modes that only bite an
// unprivileged user, the log under another name, bytes the encoding does
// not define, odd and long paths, odd files, and a pass stopped at any
// line. Whatever goes wrong, the output must hold only whole kept lines of
// a prefix of the log (or say that it may end in part of a line, when it
// could not be cut back), and the report must name the path and the reason
// of the call that failed. Passes that change the process (a file-size
// limit, a seccomp filter, another user, a mount) run in a forked child
// that sends its outcome back.

#include "config.h"
#include "failing_read.h"
#include "logfilter/encoding.h"
#include "logfilter/filter_run.h"
#include "logfilter/output_name.h"
#include "plain_filter.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// While set, every allocation sets errno, as an allocator may: a report
// that reads errno after building its message then gives the wrong reason.
static std::atomic<bool> clobbering;

// Memory that runs out: allocations left before every one fails, -1 for
// no end; ranout tells that one failed.
static std::atomic<long> allowance{-1};
static std::atomic<bool> ranout;

// While set, the output's cut fails with EIO, and memory runs out
// afterthecut allocations later.
static std::atomic<bool> cutfails;
static std::atomic<long> afterthecut;

void *
operator new(std::size_t n)
{
    if (clobbering)
        errno = ENOMEM;
    if (long left = allowance; left == 0) {
        ranout = true;
        throw std::bad_alloc();
    } else if (left > 0) {
        allowance = left - 1;
    }
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

// GCC sees free() where operator delete is inlined, but new above is malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void
operator delete(void *p) noexcept
{
    std::free(p);
}

void
operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The output's cut: while cutfails is set, it fails as that says; else it
// is the system call itself, which a seccomp filter of a test may fail.
extern "C" int
ftruncate(int fd, off_t size) noexcept
{
    if (cutfails) {
        allowance = afterthecut.load();
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_ftruncate, fd, size));
}

namespace
{

// What one pass did: its report ("" if none), the lines it read, the
// numbers it showed, and the output afterwards.
struct outcome {
    std::string error; // "file: ..." or "decode: ..."
    std::uint64_t x = 0;
    std::uint64_t shown = 0; // how many times progress was called
    std::uint64_t last = 0;  // the last number shown
    bool inorder = true;     // shown 1, 2, 3, ... without a gap
    bool exists = false;     // the output path exists afterwards
    std::string out;         // the output, if it is a file
};

outcome
pass(const fs::path &in, const fs::path &out, std::uint64_t stopat = UINT64_MAX)
{
    outcome o;
    try {
        o.x = filter_run(in, out, [&](std::uint64_t n) {
            o.inorder = o.inorder && n == o.last + 1;
            o.shown++;
            o.last = n;
            return n < stopat;
        });
    } catch (const std::system_error &e) {
        o.error = std::string("file: ") + e.what();
    } catch (const std::range_error &e) {
        o.error = std::string("decode: ") + e.what();
    }
    std::error_code ec;
    o.exists = fs::exists(fs::symlink_status(out, ec));
    if (fs::is_regular_file(fs::symlink_status(out, ec)))
        o.out = read(out);
    return o;
}

// The outcome as bytes through a pipe, and back.
void
putstr(std::string &b, const std::string &s)
{
    std::uint64_t n = s.size();
    b.append(reinterpret_cast<const char *>(&n), sizeof n);
    b += s;
}

std::string
getstr(const std::string &b, std::size_t &i)
{
    std::uint64_t n = 0;
    if (i + sizeof n > b.size())
        return {};
    std::memcpy(&n, b.data() + i, sizeof n);
    i += sizeof n;
    std::string s = b.substr(i, n);
    i += s.size();
    return s;
}

std::string
pack(const outcome &o)
{
    std::string b;
    for (const auto &s :
         {o.error, std::to_string(o.x), std::to_string(o.shown), std::to_string(o.last),
          std::string(o.inorder ? "1" : "0"), std::string(o.exists ? "1" : "0"), o.out})
        putstr(b, s);
    return b;
}

outcome
unpack(const std::string &b, std::size_t &i)
{
    outcome o;
    o.error = getstr(b, i);
    o.x = std::stoull("0" + getstr(b, i));
    o.shown = std::stoull("0" + getstr(b, i));
    o.last = std::stoull("0" + getstr(b, i));
    o.inorder = getstr(b, i) == "1";
    o.exists = getstr(b, i) == "1";
    o.out = getstr(b, i);
    return o;
}

// In a child: a write beyond size bytes fails with EFBIG instead of
// ending the child by SIGXFSZ. Returns the limit that was set before.
rlim_t
limitfilesize(rlim_t size)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{};
    getrlimit(RLIMIT_FSIZE, &rl);
    rlim_t was = rl.rlim_cur;
    rl.rlim_cur = size;
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
        throw std::runtime_error("cannot set a file-size limit");
    return was;
}

// Runs body in a forked child. body returns the outcomes of its passes, or
// throws std::runtime_error when it cannot set itself up (the reason comes
// back in cannot, and the test fails). The child never returns into the test runner.
struct child_result {
    std::string cannot; // why the child could not set itself up, "" if it could
    std::vector<outcome> passes;
    int status = -1;
};

child_result
inchild(const std::function<std::vector<outcome>()> &body)
{
    child_result r;
    int fd[2];
    if (pipe(fd) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    pid_t pid = fork();
    if (pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        close(fd[0]);
        std::string b;
        int code = 0;
        try {
            std::vector<outcome> v = body();
            putstr(b, "");
            for (const auto &o : v)
                b += pack(o);
        } catch (const std::exception &e) {
            b.clear();
            putstr(b, e.what()[0] ? e.what() : "?");
            code = 3;
        }
        for (std::size_t i = 0; i < b.size();) {
            ssize_t n = ::write(fd[1], b.data() + i, b.size() - i);
            if (n <= 0)
                _exit(4);
            i += n;
        }
        _exit(code);
    }
    close(fd[1]);
    std::string b;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        b.append(buf, n);
    }
    close(fd[0]);
    waitpid(pid, &r.status, 0);
    std::size_t i = 0;
    r.cannot = getstr(b, i);
    while (i < b.size())
        r.passes.push_back(unpack(b, i));
    return r;
}

using faults = files;

// Checks what every failed pass must leave: a report naming the path and
// the reason, and an output of whole kept lines from the start of the log.
void
expect_whole_prefix(const outcome &o, const std::string &log, const std::string &what)
{
    const std::string full = reference(log);
    const std::size_t n = o.out.size();
    bool whole = n == 0 || n == full.size() || (n < full.size() && full[n - 1] == '\n');
    EXPECT_TRUE(full.compare(0, n, o.out) == 0 && whole)
        << what << ": the output is not the kept lines of a prefix of the log (" << n << " bytes)";
}

// A log of n lines, every other one kept, numbered so that any mix-up
// shows.
std::string
numbered(int n)
{
    std::string s;
    for (int i = 1; i <= n; i++)
        s += "line " + std::to_string(i) + (i % 2 ? " copy failed: file.jpg\n" : " ok\n");
    return s;
}

// Disk full. A file-size limit (SIGXFSZ ignored, so write fails with
// EFBIG) cuts the output at chosen points: before the first write, inside
// a gathered block, inside a line longer than the write block, inside a
// line longer than the read buffer that is copied again from the log. Then
// the limit is lifted and the next pass in the same process must succeed.
struct full_case {
    const char *what;
    std::string log;
    rlim_t limit;
    std::uint64_t upto; // the kept lines among the first upto lines of the log
    bool exact;         // are all the output holds, not only its start
};

TEST_F(faults, disk_full_leaves_whole_lines)
{
    const std::string big(config::write_size + 1000, 'w');
    const std::string huge(config::read_size * 3 + 7, 'h');
    // Lines gathered for a write are at most write_size bytes, so a limit
    // of two blocks and more keeps at least the first block's lines; a kept
    // line that cannot fit under the limit leaves exactly the lines before.
    const std::vector<full_case> cases = {
        {"limit below the first write", numbered(20000), 1000, 0, false},
        {"limit inside a block of lines", numbered(20000), config::write_size * 2 + 333, 3000,
         false},
        {"line longer than a write block", numbered(10) + "failed " + big + "\n" + numbered(5),
         config::write_size / 2, 10, true},
        {"line longer than the read buffer", numbered(10) + "x" + huge + " failed\r\nend failed",
         config::read_size, 10, true},
    };
    for (const auto &c : cases) {
        fs::path in = dir / "Test.rtf", out = dir / "Test-new.rtf";
        write(in, c.log);
        fs::remove(out);
        child_result r = inchild([&] {
            rlim_t was = limitfilesize(c.limit);
            std::vector<outcome> v{pass(in, out)};
            limitfilesize(was);
            v.push_back(pass(in, out));
            return v;
        });
        ASSERT_EQ(r.cannot, "") << c.what;
        ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << c.what;
        ASSERT_EQ(r.passes.size(), 2u) << c.what;
        const outcome &full = r.passes[0];
        EXPECT_EQ(full.error,
                  "file: cannot write to \"" + out.string() + "\": " + std::strerror(EFBIG))
            << c.what;
        EXPECT_LE(full.out.size(), c.limit) << c.what;
        expect_whole_prefix(full, c.log, c.what);
        const std::string must = reference(c.log, c.upto);
        if (c.exact)
            EXPECT_EQ(full.out, must) << c.what;
        else
            EXPECT_EQ(full.out.compare(0, must.size(), must), 0)
                << c.what << ": " << full.out.size() << " bytes, want at least " << must.size();
        EXPECT_GT(full.shown, 0u) << c.what;
        // The next pass, with room again, replaces the cut output.
        EXPECT_EQ(r.passes[1].error, "") << c.what;
        EXPECT_EQ(r.passes[1].out, reference(c.log)) << c.what;
        EXPECT_EQ(read(out), reference(c.log)) << c.what;
    }
}

// A system call that fails in this process from now on, for good (a
// seccomp filter): only ever in a forked child.
struct syscall_fault {
    long nr; // the call
    long fd; // its first argument must be this, -1 for any
    int err; // the errno it fails with
};

void
failsyscalls(const std::vector<syscall_fault> &calls)
{
    auto stmt = [](unsigned code, std::size_t k) {
        return sock_filter{static_cast<std::uint16_t>(code), 0, 0, static_cast<std::uint32_t>(k)};
    };
    auto jeq = [](long k, std::uint8_t skip) {
        return sock_filter{BPF_JMP | BPF_JEQ | BPF_K, 0, skip, static_cast<std::uint32_t>(k)};
    };
    std::vector<sock_filter> prog;
    for (const auto &c : calls) {
        prog.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        if (c.fd < 0) {
            prog.push_back(jeq(c.nr, 1));
        } else {
            prog.push_back(jeq(c.nr, 3));
            prog.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
            prog.push_back(jeq(c.fd, 1));
        }
        prog.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (c.err & SECCOMP_RET_DATA)));
    }
    prog.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog fp{static_cast<unsigned short>(prog.size()), prog.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fp) != 0)
        throw std::runtime_error(std::string("cannot set a seccomp filter: ") +
                                 std::strerror(errno));
}

// The descriptor the next file opened gets: the output's, when a pass
// opens it first.
int
nextfd()
{
    int fd = open("/dev/null", O_RDONLY);
    if (fd < 0)
        throw std::runtime_error(std::string("cannot open /dev/null: ") + std::strerror(errno));
    close(fd);
    return fd;
}

// A process that must end inside a pass (its display is gone) abandons
// it from the progress callback: the gathered lines are written, whole,
// and the files closed. When that last write fails too (a file-size limit
// here), the output is cut back to the whole lines written before it, and
// the reason comes back. So does a close of the output that fails (a
// seccomp filter makes it fail), after the lines were written whole; when
// both fail, the write's reason is the one told. The child ends inside the
// callback, as the program does, and never returns into the pass.
TEST_F(faults, abandoned_pass_whose_last_write_fails)
{
    struct abandon_case {
        const char *what;
        rlim_t limit;       // the output's size limit, RLIM_INFINITY for none
        std::uint64_t stop; // the line at which the pass is abandoned
        bool fails;         // the last write fails
        bool closefails;    // closing the output fails with EIO
    };
    const std::vector<abandon_case> cases = {
        {"no limit", RLIM_INFINITY, 3000, false, false},
        {"limit below the first write", 1000, 3000, true, false},
        {"limit inside the last block of lines", config::write_size * 2 + 333, 10000, true, false},
        {"the output cannot be closed", RLIM_INFINITY, 3000, false, true},
        {"the last write fails, then the close", config::write_size * 2 + 333, 10000, true, true},
    };
    const std::string log = numbered(20000);
    fs::path in = dir / "Test.rtf", out = dir / "Test-new.rtf", why = dir / "why";
    write(in, log);
    for (const auto &c : cases) {
        fs::remove(out);
        fs::remove(why);
        child_result r = inchild([&]() -> std::vector<outcome> {
            rlim_t was = limitfilesize(c.limit);
            if (c.closefails)
                failsyscalls({{__NR_close, nextfd(), EIO}});
            filter_run(in, out, [&](std::uint64_t n) {
                if (n == c.stop) {
                    std::string w = filter_abandon();
                    limitfilesize(was);
                    write(why, w + "\n");
                    _exit(0);
                }
                return true;
            });
            throw std::runtime_error("the pass was not abandoned");
        });
        ASSERT_EQ(r.cannot, "") << c.what;
        ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << c.what;
        outcome o;
        o.out = read(out);
        expect_whole_prefix(o, log, c.what);
        if (c.fails) {
            EXPECT_EQ(read(why),
                      "cannot write to \"" + out.string() + "\": " + std::strerror(EFBIG) + "\n")
                << c.what;
            EXPECT_LE(o.out.size(), c.limit) << c.what;
            EXPECT_LT(o.out.size(), reference(log, c.stop).size()) << c.what;
        } else {
            EXPECT_EQ(read(why), c.closefails ? "cannot write to \"" + out.string() +
                                                    "\": " + std::strerror(EIO) + "\n"
                                              : "\n")
                << c.what;
            EXPECT_EQ(o.out, reference(log, c.stop)) << c.what;
        }
    }
}

// A write fails and the cut back to whole lines after it fails too (every
// ftruncate fails, with EIO or the errno a case gives, which the report
// must name; a file-size limit makes writes fail with EFBIG once part of
// them is written), or a line's pieces cannot be cut away. No assert
// fires: the report names the output and both errors and says that its
// end may hold part of a line; whatever the output holds is whole kept
// lines and then bytes of the log in their order, from the line whose
// write or cut failed. A pass that needs no cut is not hurt by the failing
// ftruncate; a close of the output that fails is reported; a pass that
// ends on a bad byte and then cannot cut reports both.
TEST_F(faults, the_output_cannot_be_cut_back_or_closed)
{
    enum report { none, writeandcut, cutonly, close, decodethencut };
    struct torn_case {
        const char *what;
        std::string log;
        rlim_t limit;      // the output's size limit, RLIM_INFINITY for none
        report kind;       // the report the pass ends with
        std::string whole; // what the output starts with, whole lines
        std::string then;  // what may follow, of which its end holds a prefix
        int cuterr = EIO;  // the errno every cut fails with
    };
    const std::string big(config::write_size + 1000, 'w');
    const std::string huge(config::read_size * 3 + 7, 'h');
    const std::string ten = numbered(10), tenout = reference(numbered(10));
    const std::string keptbig = ten + "failed " + big + "\n" + numbered(5);
    const std::string keptpieces = ten + "x" + huge + " failed\r\nend failed";
    const std::string dropped = ten + huge + "\nend failed\n";
    const std::vector<torn_case> cases = {
        {"a block of kept lines beyond the limit", numbered(20000), config::write_size * 2 + 333,
         writeandcut, "", reference(numbered(20000))},
        {"a kept line longer than a write block, beyond the limit", keptbig, config::write_size / 2,
         writeandcut, tenout, reference(keptbig).substr(tenout.size())},
        {"pieces of a kept line beyond the limit", keptpieces, config::read_size, writeandcut,
         tenout, reference(keptpieces).substr(tenout.size())},
        {"pieces of a dropped line beyond the limit", dropped, config::read_size, writeandcut,
         tenout, huge},
        {"pieces of a dropped line", dropped, RLIM_INFINITY, cutonly, tenout, huge},
        {"pieces of a line with a byte that is not UTF-8", ten + "x" + huge + " \xff failed\n",
         RLIM_INFINITY, decodethencut, tenout, "x" + huge},
        {"a block beyond the limit, its cut refused", numbered(20000), config::write_size * 2 + 333,
         writeandcut, "", reference(numbered(20000)), EPERM},
        {"pieces of a dropped line, their cut too large", dropped, RLIM_INFINITY, cutonly, tenout,
         huge, EFBIG},
        {"pieces of a line with a byte that is not UTF-8, their cut refused",
         ten + "x" + huge + " \xff failed\n", RLIM_INFINITY, decodethencut, tenout, "x" + huge,
         EPERM},
        {"no cut needed", keptpieces, RLIM_INFINITY, none, reference(keptpieces), ""},
        {"the output cannot be closed", keptpieces, RLIM_INFINITY, close, reference(keptpieces),
         ""},
    };
    fs::path in = dir / "Test.rtf", out = dir / "Test-new.rtf";
    const std::string eio = std::strerror(EIO);
    for (const auto &c : cases) {
        write(in, c.log);
        fs::remove(out);
        child_result r = inchild([&] {
            limitfilesize(c.limit);
            std::vector<syscall_fault> calls = {{__NR_ftruncate, -1, c.cuterr}};
            if (c.kind == close)
                calls.push_back({__NR_close, nextfd(), EIO});
            failsyscalls(calls);
            return std::vector<outcome>{pass(in, out)};
        });
        ASSERT_EQ(r.cannot, "") << c.what;
        if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0 || r.passes.size() != 1) {
            ADD_FAILURE() << c.what << ": the pass did not end, wait status " << r.status;
            continue;
        }
        const outcome &o = r.passes[0];
        const std::string q = "\"" + out.string() + "\"";
        const std::string cut = std::strerror(c.cuterr);
        const std::string want[] = {
            "",
            "file: cannot write to " + q + " and cannot cut it back to its whole lines (" + cut +
                "), so it may end in part of a line; the write failed: " + std::strerror(EFBIG),
            "file: cannot cut " + q +
                " back to its whole lines, so it may end in part of a line: " + cut,
            "file: cannot write to " + q + ": " + eio,
            "decode: cannot read line 11 of \"" + in.string() + "\": it is not valid " +
                platform::codesetname() + " text; then cannot cut " + q +
                " back to its whole lines, so it may end in part of a line: " + cut,
        };
        EXPECT_EQ(o.error, want[c.kind]) << c.what;
        EXPECT_EQ(o.out.compare(0, c.whole.size(), c.whole), 0) << c.what;
        const std::string all = c.whole + c.then;
        EXPECT_TRUE(o.out.size() <= all.size() && all.compare(0, o.out.size(), o.out) == 0)
            << c.what << ": the output is not whole lines and then bytes of the log ("
            << o.out.size() << " bytes)";
        if (c.limit != RLIM_INFINITY) {
            EXPECT_EQ(o.out.size(), c.limit) << c.what << ": the failed write left no bytes";
        }
        if (c.kind == cutonly || c.kind == decodethencut) {
            EXPECT_GT(o.out.size(), c.whole.size()) << c.what << ": the pieces were cut away";
        }
        if (c.kind == none || c.kind == close) {
            EXPECT_EQ(o.out, c.whole) << c.what;
        }
    }
}

// A pass fails inside a line longer than the read buffer (a byte that is
// not UTF-8, a read that fails), the cut of that line's pieces fails
// after it, and then memory runs out: at once, or after each number of
// allocations in turn, so that it runs out while the cut's failure is
// put into words or while the one report of both is made. The failure
// that ended the pass is told all the same, alone or with the cut's,
// never replaced by the want of memory.
TEST_F(faults, the_first_failure_is_told_when_memory_runs_out_after_it)
{
    struct first_case {
        const char *what;
        std::string log;
        std::size_t failat; // the byte at which reading fails
        std::string first;  // the report of the failure that ends the pass
    };
    const std::string longline = std::string(300, 'x');
    const std::vector<first_case> cases = {
        {"a byte that is not UTF-8", "a failed\n" + longline + " \xff failed\n", SIZE_MAX,
         "decode: cannot read line 2 of \"in\": it is not valid UTF-8 text"},
        {"a read that fails", "a failed\n" + longline + " failed\n", 200,
         "file: cannot read \"in\": " + std::string(std::strerror(EIO))},
    };
    const std::string then =
        "; then cannot cut \"out\" back to its whole lines, so it may end in part of a line: " +
        std::string(std::strerror(EIO));
    for (const auto &c : cases) {
        bool enough = false; // memory lasted until the report was made
        for (long k = 0; k < 1000 && !enough; k++) {
            const std::string what = std::string(c.what) + ", memory gone " + std::to_string(k) +
                                     " allocations after the cut";
            fs::remove(dir / "out");
            std::FILE *in = failing_stream(c.log, c.failat);
            ASSERT_NE(in, nullptr);
            std::setvbuf(in, nullptr, _IONBF, 0);
            platform::file guard(in, std::fclose);
            platform::file out = platform::createoutput(dir / "out");
            ASSERT_TRUE(out);
            std::string error;
            ranout = false;
            afterthecut = k;
            cutfails = true;
            try {
                filter_lines(in, "in", out.get(), "out", utf8set, 64,
                             [](std::uint64_t) { return true; });
            } catch (const std::exception &e) {
                cutfails = false;
                allowance = -1;
                error = dynamic_cast<const std::range_error *>(&e)    ? "decode: "
                        : dynamic_cast<const std::system_error *>(&e) ? "file: "
                                                                      : "other: ";
                error += e.what();
            }
            cutfails = false;
            allowance = -1;
            enough = !ranout;
            if (k == 0 && enough) {
                ADD_FAILURE() << what << ": memory never ran out, the cut did not fail";
                break;
            }
            if (enough)
                EXPECT_EQ(error, c.first + then) << what;
            else
                EXPECT_TRUE(error == c.first || error == c.first + then) << what << ": " << error;
        }
        EXPECT_TRUE(enough) << c.what << ": memory ran out however late";
    }
}

// The pass ends by a failure of any kind (here thrown by the progress
// callback: a file's, a decode's, or another, as the window's own can
// be), and then the kept lines gathered for the output cannot be written
// (it is open only for reading): one report tells both, of the kind of the
// first.
TEST_F(faults, a_failure_then_a_failed_write_keeps_the_first_ones_kind)
{
    struct kind_case {
        const char *what;
        std::function<void()> fail; // the first failure, thrown by the callback
        std::string kind;           // as runaction names it
        std::string first;          // its report
    };
    const std::vector<kind_case> cases = {
        {"a file's failure",
         [] { throw std::system_error(EIO, std::generic_category(), "cannot read \"in\""); },
         "file", "cannot read \"in\": " + std::string(std::strerror(EIO))},
        {"a decode failure", [] { throw std::range_error("bad line"); }, "decode", "bad line"},
        {"another failure", [] { throw std::runtime_error("the window is broken"); }, "other",
         "the window is broken"},
    };
    fs::path in = dir / "in", out = dir / "out";
    write(in, "a failed\nb failed\n");
    for (const auto &c : cases) {
        write(out, "");
        platform::file i = platform::openinput(in);
        platform::file o(std::fopen(out.c_str(), "rb"), std::fclose); /* every write fails */
        ASSERT_TRUE(i && o) << std::strerror(errno);
        std::string error;
        try {
            filter_lines(i.get(), "in", o.get(), "out", utf8set, 64, [&](std::uint64_t) {
                c.fail();
                return true;
            });
        } catch (const std::exception &e) {
            error = dynamic_cast<const std::range_error *>(&e)    ? "decode: "
                    : dynamic_cast<const std::system_error *>(&e) ? "file: "
                                                                  : "other: ";
            error += e.what();
        }
        const std::string want = c.kind + ": " + c.first + "; then cannot write to \"out\"";
        EXPECT_EQ(error.compare(0, want.size(), want), 0) << c.what << ": " << error;
    }
}

// Writes text to a file of /proc/self; false if that fails.
bool
procwrite(const char *name, const std::string &text)
{
    std::ofstream f(std::string("/proc/self/") + name);
    f << text;
    f.close();
    return !f.fail();
}

// Disk full for real: a small tmpfs mounted at the output folder in a
// private mount namespace of the child, so nothing of it outlives the test.
// Root mounts it as it is; a user who is not, or root in a container
// without the right to mount, in a user namespace of its own.
TEST_F(faults, disk_full_on_a_small_file_system)
{
    const std::string log = numbered(40000);
    fs::create_directory(dir / "small");
    write(dir / "Test.rtf", log);
    fs::path out = dir / "small" / "Test-new.rtf";
    child_result r = inchild([&] {
        if (unshare(CLONE_NEWNS) != 0) {
            std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                throw std::runtime_error(std::string("cannot make a user namespace: ") +
                                         std::strerror(errno));
            if (!procwrite("setgroups", "deny") || !procwrite("uid_map", "0 " + uid + " 1") ||
                !procwrite("gid_map", "0 " + gid + " 1"))
                throw std::runtime_error("cannot map the user in its namespace");
        }
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=256k") != 0)
            throw std::runtime_error(std::string("cannot mount a tmpfs: ") + std::strerror(errno));
        return std::vector<outcome>{pass(dir / "Test.rtf", out)};
    });
    ASSERT_EQ(r.cannot, "");
    ASSERT_EQ(r.passes.size(), 1u);
    const outcome &o = r.passes[0];
    EXPECT_EQ(o.error, "file: cannot write to \"" + out.string() + "\": " + std::strerror(ENOSPC));
    expect_whole_prefix(o, log, "tmpfs");
    // 256 KiB hold the kept lines of the first 10,000 lines (about 160 KiB)
    // with room to spare for a block that did not fit.
    const std::string must = reference(log, 10000);
    EXPECT_EQ(o.out.compare(0, must.size(), must), 0)
        << o.out.size() << " bytes, want at least " << must.size();
    EXPECT_FALSE(fs::exists(out)) << "the mount leaked out of the child";
}

// Runs a command as root: as it is when the tests run as root, through
// sudo without a password prompt otherwise. Returns its exit status.
int
asroot(std::vector<std::string> args)
{
    if (geteuid() != 0)
        args.insert(args.begin(), {"sudo", "-n"});
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// File modes as they bind a user who is not root: the tests' own user, or
// nobody when the tests run as root. The modes deny the owner too, and
// what must belong to someone else is given to root, so the cases hold for
// either. Afterwards the log is unchanged and the output holds what after
// says.
struct mode_case {
    const char *what;
    fs::perms folder;  // the folder's mode
    fs::perms log;     // the log's mode
    fs::perms old;     // an earlier output's mode, none if there is none
    bool rootowned;    // the folder and the earlier output belong to root
    const char *error; // the report, "" for none: "cannot create" and so on
    bool onlog;        // the report names the log, else the output
    int reason;        // the errno the report gives
    const char *after; // the output afterwards, nullptr if there is none
};

TEST_F(faults, modes_as_an_unprivileged_user)
{
    using p = fs::perms;
    const p rx = p::owner_read | p::owner_exec | p::group_read | p::group_exec | p::others_read |
                 p::others_exec;
    const p rw = p::owner_read | p::owner_write | p::group_read | p::others_read;
    const p ro = p::owner_read | p::group_read | p::others_read;
    const char *earlier = "from an earlier pass\n";
    const std::vector<mode_case> cases = {
        {"folder not writable", rx, rw, p::none, false, "cannot create", false, EACCES, nullptr},
        {"earlier output in a folder not writable", rx, rw, p::all, false, "cannot remove", false,
         EACCES, earlier},
        {"earlier output of another user in a sticky folder", p::all | p::sticky_bit, rw, p::all,
         true, "cannot remove", false, EPERM, earlier},
        {"log not readable", p::all, p::none, p::none, false, "cannot open", true, EACCES, ""},
        {"earlier output read-only, folder writable", p::all, rw, ro, false, "", false, 0,
         "a failed\n"},
    };
    const bool root = geteuid() == 0;
    const std::string me = std::to_string(geteuid()) + ":" + std::to_string(getegid());
    fs::path in = dir / "Test.rtf", out = dir / "Test-new.rtf";
    for (const auto &c : cases) {
        fs::permissions(dir, p::all);
        fs::remove(out);
        write(in, "a failed\nb\n");
        if (c.old != p::none) {
            write(out, earlier);
            fs::permissions(out, c.old);
        }
        if (c.rootowned) {
            std::vector<std::string> chown = {"chown", "0:0", dir.string()};
            if (c.old != p::none)
                chown.push_back(out.string());
            ASSERT_EQ(asroot(chown), 0) << c.what << ": cannot give the files to root";
        }
        fs::permissions(in, c.log);
        // A folder that root owns is given its mode by root.
        if (c.rootowned) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(c.folder));
            ASSERT_EQ(asroot({"chmod", mode, dir.string()}), 0) << c.what;
        } else {
            fs::permissions(dir, c.folder);
        }
        child_result r = inchild([&] {
            if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                throw std::runtime_error("cannot become nobody");
            if (geteuid() == 0)
                throw std::runtime_error("still root");
            return std::vector<outcome>{pass(in, out)};
        });
        if (c.rootowned) {
            std::vector<std::string> chown = {"chown", me, dir.string()};
            if (fs::exists(fs::symlink_status(out)))
                chown.push_back(out.string());
            ASSERT_EQ(asroot(chown), 0) << c.what << ": cannot take the files back";
        }
        fs::permissions(dir, p::all);
        fs::permissions(in, rw);
        ASSERT_EQ(r.cannot, "") << c.what;
        ASSERT_EQ(r.passes.size(), 1u) << c.what;
        const outcome &o = r.passes[0];
        if (*c.error) {
            EXPECT_EQ(o.error, std::string("file: ") + c.error + " \"" +
                                   (c.onlog ? in : out).string() + "\": " + std::strerror(c.reason))
                << c.what;
            EXPECT_EQ(o.shown, 0u) << c.what;
        } else {
            EXPECT_EQ(o.error, "") << c.what;
        }
        EXPECT_EQ(fs::exists(out), c.after != nullptr) << c.what;
        if (c.after) {
            EXPECT_EQ(read(out), c.after) << c.what;
        }
        EXPECT_EQ(read(in), "a failed\nb\n") << c.what;
    }
}

// The output path is the log under another name: the pass refuses before
// it touches anything. (The log being a link to its output is in
// filter_test.)
TEST_F(faults, the_log_under_another_name)
{
    const std::vector<
        std::pair<const char *, std::function<void(const fs::path &, const fs::path &)>>>
        kinds = {
            {"output is a link to the log",
             [](const fs::path &in, const fs::path &out) { fs::create_symlink(in, out); }},
            {"output is a hard link of the log",
             [](const fs::path &in, const fs::path &out) { fs::create_hard_link(in, out); }},
            {"output is a link through a linked folder",
             [this](const fs::path &, const fs::path &out) {
                 fs::create_directory_symlink(dir, dir / "alias");
                 fs::create_symlink(dir / "alias" / "Test.rtf", out);
             }},
        };
    for (const auto &[what, make] : kinds) {
        fs::path in = dir / "Test.rtf", out = dir / "Test-new.rtf";
        write(in, "a failed\nb\n");
        make(in, out);
        outcome o = pass(in, out);
        EXPECT_NE(o.error.find("will not replace \"" + out.string() + "\""), std::string::npos)
            << what << ": " << o.error;
        EXPECT_EQ(read(in), "a failed\nb\n") << what;
        EXPECT_EQ(o.shown, 0u) << what;
        fs::remove(out);
        fs::remove(dir / "alias");
    }
}

// Inputs that are not a log at all.
TEST_F(faults, a_folder_as_the_log)
{
    fs::create_directory(dir / "Test.rtf");
    outcome o = pass(dir / "Test.rtf", dir / "Test-new.rtf");
    EXPECT_NE(o.error.find("\"" + (dir / "Test.rtf").string() + "\""), std::string::npos)
        << o.error;
    EXPECT_NE(o.error.find(std::strerror(EISDIR)), std::string::npos) << o.error;
    EXPECT_TRUE(o.exists);
    EXPECT_EQ(o.out, "");
}

// A pass over the log in to out, written through a wide-oriented stream:
// its fwrite writes nothing and sets no errno, as a failing stream may.
// The progress display sets errno after every line, as drawing may, and
// a few lines are gathered for each write, so that writes come between
// lines, after the display and before the next read.
outcome
silentwrites(const fs::path &in, const fs::path &out)
{
    outcome o;
    platform::file i = platform::openinput(in), w = platform::createoutput(out);
    if (!i || !w)
        throw std::runtime_error("cannot open the files of a pass");
    std::fwide(w.get(), 1);
    try {
        o.x = filter_lines(
            i.get(), in.string(), w.get(), out.string(), utf8set, config::read_size,
            [](std::uint64_t) {
                errno = EPERM;
                return true;
            },
            100);
    } catch (const std::system_error &e) {
        o.error = std::string("file: ") + e.what();
    }
    w.reset();
    o.out = read(out);
    return o;
}

// Every report gives the errno of the call that failed, even when what
// runs after that call (building the message, closing files) allocates
// and the allocator changes errno. Each case fails one call: creating
// the output, opening the log, reading it, writing (a file-size limit)
// and closing the output (a seccomp filter), the last two in a child.
// A write that fails and sets no errno is an I/O error, whatever errno
// held before it.
TEST_F(faults, the_reason_is_that_of_the_call_that_failed)
{
    enum fault { nofault, sizelimit, closefails, silent };
    struct reason_case {
        const char *what;
        fs::path in, out;
        fault f;
        std::string report; // the start of the report, up to the reason
        int reason;
    };
    const fs::path in = dir / "Test.rtf", out = dir / "Test-new.rtf";
    const std::vector<reason_case> cases = {
        {"no folder for the output", in, dir / "none" / "Test-new.rtf", nofault, "cannot create",
         ENOENT},
        {"a folder at the output's path", in, dir / "folder", nofault, "cannot create", EEXIST},
        {"no log", dir / "none.rtf", out, nofault, "cannot open", ENOENT},
        {"a folder as the log", dir / "folder", out, nofault, "cannot read", EISDIR},
        {"a write beyond a size limit", in, out, sizelimit, "cannot write to", EFBIG},
        {"a close that fails", in, out, closefails, "cannot write to", EIO},
        {"a write that sets no errno", in, out, silent, "cannot write to", EIO},
    };
    write(in, numbered(2000));
    fs::create_directory(dir / "folder");
    for (const auto &c : cases) {
        fs::remove(out);
        outcome o;
        if (c.f == nofault || c.f == silent) {
            clobbering = true;
            o = c.f == silent ? silentwrites(c.in, c.out) : pass(c.in, c.out);
            clobbering = false;
        } else {
            child_result r = inchild([&] {
                if (c.f == sizelimit)
                    limitfilesize(1000);
                if (c.f == closefails)
                    failsyscalls({{__NR_close, nextfd(), EIO}});
                clobbering = true;
                outcome got = pass(c.in, c.out);
                clobbering = false;
                return std::vector<outcome>{got};
            });
            ASSERT_EQ(r.cannot, "") << c.what;
            ASSERT_EQ(r.passes.size(), 1u) << c.what;
            o = r.passes[0];
        }
        const fs::path &named = c.report == "cannot create" || c.f != nofault ? c.out : c.in;
        EXPECT_EQ(o.error,
                  "file: " + c.report + " \"" + named.string() + "\": " + std::strerror(c.reason))
            << c.what;
    }
}

// Bytes the locale's encoding does not define end the pass at their line,
// and the report names the line and the encoding; bytes it does define,
// all 256 in ISO-8859-1, pass through unchanged. The locales are those
// scripts/setup.sh generates.
struct locale_case {
    const char *locale;
    std::string log;
    int bad;              // the line the report names, 0 when the pass must succeed
    const char *encoding; // the encoding it names
};

TEST_F(faults, undecodable_bytes_in_each_locale)
{
    const std::vector<locale_case> cases = {
        {"C.UTF-8", "failed \xc3\xa9\nfailed \xff\nfailed 3\n", 2, "UTF-8"},
        {"en_US.UTF-8", "ok\nfailed \xe2\x82\xac\nfailed \xe2\x82\n", 3, "UTF-8"},
        {"en_US.UTF-8", std::string("failed \0 nul\n\0\0\0\nfailed\n", 20), 0, ""},
        {"en_US.CP1252", "failed \x80 \xe9\nfailed \x81\nfailed 3\n", 2, "CP1252"},
        {"en_US.CP1252", "failed \x8d\r\n", 1, "CP1252"},
        {"en_US.CP1252", "failed \x80\x9f\xff\n\x9d", 2, "CP1252"},
        {"en_US.ISO-8859-1",
         "Pr\xfc"
         "fung failed \xe9\nfailed \x81\x8d\x8f\x90\x9d\xff\n",
         0, ""},
        {"C", "failed\nfailed \xe9\n", 2, "ANSI_X3.4-1968"},
    };
    for (const auto &c : cases) {
        locale_guard lg(c.locale);
        if (!lg.ok) {
            ADD_FAILURE() << "no locale " << c.locale << " (scripts/setup.sh generates it)";
            continue;
        }
        std::string what = std::string(c.locale) + " " + ::testing::PrintToString(c.log);
        fs::path in = dir / "Test.rtf", out = dir / "Test-new.rtf";
        write(in, c.log);
        outcome o = pass(in, out);
        if (!c.bad) {
            EXPECT_EQ(o.error, "") << what;
            EXPECT_EQ(o.out, reference(c.log)) << what;
            continue;
        }
        EXPECT_EQ(o.error, "decode: cannot read line " + std::to_string(c.bad) + " of \"" +
                               in.string() + "\": it is not valid " + c.encoding + " text")
            << what;
        EXPECT_EQ(o.out, reference(c.log, c.bad - 1)) << what;
        EXPECT_LE(o.last, static_cast<std::uint64_t>(c.bad - 1)) << what;
    }
}

// A sequence, valid or not, at every offset around the end of the read
// buffer, so that it is cut between two reads.
TEST_F(faults, sequences_cut_between_reads)
{
    struct seq {
        std::string bytes;
        bool valid;
    };
    const std::vector<seq> seqs = {
        {"\xe2\x82\xac", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xe2\x82"
         "A",
         false},
        {"\xf0\x9f\x98\n", false},
        {"\xed\xa0\x80", false},
        {"\xc2\r\n", false},
        {"\xf4\x90\x80\x80", false},
        {"\xe0\x80\xaf", false},
    };
    const std::size_t cap = 64;
    for (const auto &q : seqs) {
        for (std::size_t at = cap - 6; at <= cap + 6; at++) {
            // Line 1 fills the buffer up to the sequence's offset; line 2
            // is the same again, so the cut also falls inside a line that
            // does not start the buffer.
            std::string line = std::string(at - 7, 'x') + "failed" + q.bytes + "tail\n";
            std::string log = "failed first\n" + line + line + "failed last\n";
            write(dir / "in", log);
            fs::remove(dir / "out");
            platform::file in = platform::openinput(dir / "in");
            platform::file out = platform::createoutput(dir / "out");
            std::string what = ::testing::PrintToString(q.bytes) + " at " + std::to_string(at);
            std::string error;
            try {
                filter_lines(in.get(), "in", out.get(), "out", utf8set, cap,
                             [](std::uint64_t) { return true; });
            } catch (const std::range_error &e) {
                error = e.what();
            }
            in.reset();
            out.reset();
            if (q.valid) {
                EXPECT_EQ(error, "") << what;
                EXPECT_EQ(read(dir / "out"), reference(log)) << what;
            } else {
                EXPECT_EQ(error.rfind("cannot read line 2 ", 0), 0u) << what << ": " << error;
                EXPECT_EQ(read(dir / "out"), "failed first" + nl) << what;
            }
        }
    }
}

// Odd whole files through a pass with the real read size, under UTF-8, and
// a binary file under ISO-8859-1, where every byte is a character.
TEST_F(faults, odd_files)
{
    const std::size_t rs = config::read_size;
    std::mt19937 rng(20240611);
    std::string binary(1 << 20, '\0');
    for (auto &ch : binary)
        ch = static_cast<char>(rng());
    for (std::size_t i = 1000; i + 6 < binary.size(); i += 9973)
        binary.replace(i, 6, "failed");

    struct file_case {
        const char *what;
        std::string log;
        const char *locale = "C.UTF-8";
    };
    const std::vector<file_case> cases = {
        {"0 bytes", ""},
        {"only a CR", "\r"},
        {"only a CR LF", "\r\n"},
        {"200,000 empty lines", std::string(200000, '\n')},
        {"200,000 empty CR LF lines",
         [] {
             std::string s;
             for (int i = 0; i < 200000; i++)
                 s += "\r\n";
             return s;
         }()},
        {"a long kept line, no line end", std::string(5 * rs + 3, 'a') + "failed"},
        {"a long dropped line, then a kept one", std::string(5 * rs, 'a') + "\nfailed\n"},
        {"a long kept line ending in a lone CR", "failed" + std::string(2 * rs, 'c') + "\r"},
        {"CR LF cut between two reads",
         std::string(rs - 1, 'f') + "\r\nfailed\r\n" + std::string(rs - 10, 'g') + "failed\r\nx"},
        {"a 1 MiB binary file", binary, "en_US.ISO-8859-1"},
    };
    for (const auto &c : cases) {
        locale_guard lg(c.locale);
        if (!lg.ok) {
            ADD_FAILURE() << "no locale " << c.locale << " (scripts/setup.sh generates it)";
            continue;
        }
        fs::path in = dir / "Test.rtf", out = dir / "Test-new.rtf";
        write(in, c.log);
        outcome o = pass(in, out);
        std::uint64_t lines = 0;
        std::string want = reference(c.log, UINT64_MAX, &lines);
        EXPECT_EQ(o.error, "") << c.what;
        EXPECT_EQ(o.x, lines) << c.what;
        EXPECT_EQ(o.shown, lines) << c.what;
        EXPECT_TRUE(o.inorder) << c.what;
        EXPECT_TRUE(o.out == want)
            << c.what << ": " << o.out.size() << " bytes, want " << want.size();
    }
}

// A binary file under UTF-8 ends the pass at its first line, the 51st: a
// byte 0xff, which UTF-8 never holds, starts it. All kept lines before it
// are there, whole.
TEST_F(faults, binary_file_under_utf8)
{
    locale_guard lg("C.UTF-8");
    ASSERT_TRUE(lg.ok) << "no locale C.UTF-8";
    std::mt19937 rng(7);
    std::string log;
    for (int i = 1; i <= 50; i++)
        log += "failed ascii line " + std::to_string(i) + "\r\n";
    log += "\xff";
    for (int i = 0; i < 4096; i++)
        log += static_cast<char>(rng());
    fs::path in = dir / "Test.rtf";
    write(in, log);
    outcome o = pass(in, dir / "Test-new.rtf");
    EXPECT_EQ(o.error,
              "decode: cannot read line 51 of \"" + in.string() + "\": it is not valid UTF-8 text");
    EXPECT_EQ(o.out, reference(log, 50));
}

// Paths as a user may have them; the output lands beside the log under the
// name the rule gives, and nothing else appears in the folder.
TEST_F(faults, odd_paths)
{
    struct path_case {
        std::string folder; // under a folder of its own, "" for that folder
        std::string name;
        std::string outname;
    };
    std::string deep; // five folders of 201 letters: over 1000 bytes in all
    for (int i = 0; i < 5; i++)
        deep += (deep.empty() ? "" : "/") + std::string(200, static_cast<char>('a' + i)) + "é";
    const std::vector<path_case> cases = {
        {"", "Prüfung Ärger 日本語.rtf", "Prüfung Ärger 日本語-new.rtf"},
        {"dir with blanks", "my log (2) [copy] {x}.rtf", "my log (2) [copy] {x}-new.rtf"},
        {"", "it's \"quoted\".rtf", "it's \"quoted\"-new.rtf"},
        {"$HOME;x", "$(id);rm -rf x;`id`&*?.rtf", "$(id);rm -rf x;`id`&*?-new.rtf"},
        {"", "C:\\logs\\Test.rtf", "C:\\logs\\Test-new.rtf"},
        {"", "two\nlines.rtf", "two\nlines-new.rtf"},
        {deep, "Test.rtf", "Test-new.rtf"},
    };
    for (std::size_t i = 0; i < cases.size(); i++) {
        const path_case &c = cases[i];
        fs::path folder = dir / ("case" + std::to_string(i)) / c.folder;
        fs::create_directories(folder);
        fs::path in = folder / c.name;
        write(in, "a failed\nb\n");
        ASSERT_EQ(output_name(in.string()), (folder / c.outname).string());
        fs::path out = output_name(in.string());
        outcome o = pass(in, out);
        EXPECT_EQ(o.error, "") << in;
        EXPECT_EQ(read(folder / c.outname), "a failed" + nl) << in;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2) << in;
        // A failure names the whole path.
        fs::remove(in);
        o = pass(in, out);
        EXPECT_NE(o.error.find("\"" + in.string() + "\""), std::string::npos) << o.error;
        fs::remove(out);
    }
}

// A pass stopped at line N (the window went away there) leaves exactly the
// kept lines among the first N, whole, whatever the line ends, the read
// size and the line lengths.
TEST_F(faults, stopped_at_any_line)
{
    const std::vector<std::string> words = {
        "failed", "fai", "led", "x", "é", "€", " ", std::string(1, '\0'), "FAILED", "unfailed"};
    const std::vector<std::string> ends = {"\n", "\r\n", "\r", ""};
    std::mt19937 rng(1);
    for (int round = 0; round < 400; round++) {
        std::string log;
        auto lines = 1 + rng() % 40;
        for (unsigned long i = 0; i < lines; i++) {
            auto n = rng() % 8 == 0 ? 40 + rng() % 400 : rng() % 6;
            for (unsigned long w = 0; w < n; w++)
                log += words[rng() % words.size()];
            log += i + 1 < lines ? ends[rng() % 3] : ends[rng() % 4];
        }
        std::uint64_t total = 0;
        reference(log, UINT64_MAX, &total);
        ASSERT_GT(total, 0u) << "the plain filter counts no line in a log of " << lines;
        std::uint64_t stop = 1 + rng() % total;
        std::size_t cap = 64 + rng() % 200;
        std::string what = "round " + std::to_string(round) + ", read size " + std::to_string(cap) +
                           ", stop at " + std::to_string(stop);

        write(dir / "in", log);
        fs::remove(dir / "out");
        platform::file in = platform::openinput(dir / "in");
        platform::file out = platform::createoutput(dir / "out");
        std::vector<std::uint64_t> shown;
        std::uint64_t x =
            filter_lines(in.get(), "in", out.get(), "out", utf8set, cap, [&](std::uint64_t n) {
                shown.push_back(n);
                return n < stop;
            });
        in.reset();
        out.reset();
        EXPECT_EQ(x, stop) << what;
        EXPECT_EQ(shown.size(), stop) << what;
        EXPECT_EQ(read(dir / "out"), reference(log, stop)) << what;
    }
}

// The same through whole passes, with the real read size.
TEST_F(faults, whole_pass_stopped_at_any_line)
{
    locale_guard lg("C.UTF-8");
    ASSERT_TRUE(lg.ok) << "no locale C.UTF-8";
    const std::string log = numbered(3000);
    std::mt19937 rng(2);
    write(dir / "Test.rtf", log);
    for (int round = 0; round < 30; round++) {
        std::uint64_t stop = 1 + rng() % 3000;
        outcome o = pass(dir / "Test.rtf", dir / "Test-new.rtf", stop);
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.x, stop);
        EXPECT_EQ(o.out, reference(log, stop)) << "stop at " << stop;
    }
}

} // namespace
