// The Windows side of the core's platform layer, run under Wine: strict
// decoding in the ANSI code page (cp1252; cp1253, where some single bytes
// are no character; and cp932, where a trail byte can look like an ASCII
// letter), and what others may do with the files while a pass holds
// them. The line ends (CR LF
// on writing) and bytes that text mode would eat are in the filter tests'
// tables, which run here too.
//
// The build runs the whole suite three times, with the ANSI code pages
// 1252, 1253 and 932 (Wine takes it from LANG), and names the one it means
// in KESTOV_ACP: the code-page test fails if that is not the one in force.
// The calls through Tcl (paths and text from the toolkit) are tested in
// windows_desktop_test.cpp.

#include "logfilter/filter_run.h"
#include "logfilter/keep_test.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <share.h>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

using winfiles = files;

// A whole pass from a log holding s; returns the "-new" file.
std::string
pass(const fs::path &dir, const std::string &s)
{
    write(dir / "Test.rtf", s);
    filter_run(dir / "Test.rtf", dir / "Test-new.rtf", [](auto) { return true; });
    return read(dir / "Test-new.rtf");
}

// The core on one open file pair with a chosen read size and scanner.
std::string
scan(const fs::path &dir, const std::string &s, std::size_t cap, const platform::codeset &fn)
{
    write(dir / "in", s);
    fs::remove(dir / "out");
    platform::file in = platform::openinput(dir / "in");
    platform::file out = platform::createoutput(dir / "out");
    filter_lines(in.get(), "in", out.get(), "out", fn, cap, [](auto) { return true; });
    in.reset();
    out.reset();
    return read(dir / "out");
}

// The Western code page: a single byte for each character, every byte
// one, and what it cannot hold replaced on the way out.
void
cp1252(const fs::path &dir)
{
    EXPECT_EQ(platform::codesetname(), "cp1252");
    // Every byte is a character, 0x81 included, and each byte is one:
    // 0x81 never joins the letter after it.
    EXPECT_EQ(pass(dir, "Pr\xfc"
                        "fung failed\n\x81"
                        "failed \x81\x8d\x8f\x90\x9d\nnot \xe9\n"),
              "Pr\xfc"
              "fung failed\r\n\x81"
              "failed \x81\x8d\x8f\x90\x9d\r\n");
}

// The Greek code page: a single byte for each character, but 0xAA, 0xD2
// and 0xFF are none. A line holding one ends the pass there, reported
// with its number; the lines before it are kept.
void
cp1253(const fs::path &dir)
{
    EXPECT_EQ(platform::codesetname(), "cp1253");
    platform::codeset fn = platform::currentcodeset();
    const std::string greek = "\xc4\xef\xea\xe9\xec\xde"; // a Greek word
    for (std::size_t cap : {64, 4096}) {
        EXPECT_EQ(scan(dir, greek + " failed\n\xa2\xb8\xfe failed\nnot " + greek + "\n", cap, fn),
                  greek + " failed\r\n\xa2\xb8\xfe failed\r\n")
            << "read size " << cap;
    }
    for (const char *b : {"\xaa", "\xd2", "\xff"}) {
        try {
            pass(dir, "a failed\n" + greek + " failed\nb\nfailed " + b + " here\nfailed\n");
            ADD_FAILURE() << "byte " << +static_cast<unsigned char>(*b) << ": no error";
        } catch (const std::range_error &e) {
            EXPECT_NE(std::string(e.what()).find("line 4 of"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("cp1253"), std::string::npos) << e.what();
        }
        EXPECT_EQ(read(dir / "Test-new.rtf"), "a failed\r\n" + greek + " failed\r\n")
            << "byte " << +static_cast<unsigned char>(*b);
    }
}

// The Japanese code page: double-byte characters whose trail byte can be
// an ASCII letter, so "failed" must be matched on characters.
void
cp932(const fs::path &dir)
{
    EXPECT_EQ(platform::codesetname(), "cp932");
    platform::codeset fn = platform::currentcodeset();

    // "failed" is found in characters: after 0x81 the 'f' is a trail byte.
    struct {
        const char *what;
        std::string in, out;
    } kept[] = {
        {"0x81 0x66 is one character",
         "\x81"
         "failed\n",
         ""},
        {"after a whole double-byte character",
         "\x82\xa0"
         "failed\n",
         "\x82\xa0"
         "failed\r\n"},
        {"half-width katakana are single bytes",
         "\xb1"
         "failed\n",
         "\xb1"
         "failed\r\n"},
        {"Japanese around it", "\x93\xfa\x96\x7b failed \x8c\xea\n\x93\xfa\x96\x7b\n",
         "\x93\xfa\x96\x7b failed \x8c\xea\r\n"},
        {"case matters",
         "\x82\xa0"
         "FAILED\nFailed \x93\xfa\nfAiled\n",
         ""},
    };
    for (const auto &c : kept) {
        for (std::size_t cap : {64, 4096})
            EXPECT_EQ(scan(dir, c.in, cap, fn), c.out) << c.what << ", read size " << cap;
    }

    // A double-byte character split across two reads, at every offset.
    std::string chars;
    for (int i = 0; i < 60; i++)
        chars += "\x82\xa0";
    for (std::size_t pre = 0; pre < 4; pre++) {
        std::string line = std::string(pre, 'x') + chars + "failed";
        EXPECT_EQ(scan(dir, line + "\n", 64, fn), line + "\r\n") << pre;
        EXPECT_EQ(scan(dir, line + "\n", 65, fn), line + "\r\n") << pre;
    }

    // The word split across two reads at every place: only "failed", in
    // its own case, keeps its line.
    const struct {
        std::string word;
        bool keep;
    } words[] = {{"failed", true}, {"FAILED", false}, {"Failed", false}, {"fAiled", false}};
    for (const auto &w : words) {
        for (std::size_t at = 64 - w.word.size(); at <= 65; at++) {
            std::string line = "\x82\xa0" + std::string(at - 2, 'x') + w.word + "z";
            EXPECT_EQ(scan(dir, line + "\n", 64, fn), w.keep ? line + "\r\n" : "")
                << w.word << " at " << at;
        }
    }

    // Invalid pairs and cut-off lead bytes end the pass at their line.
    struct {
        const char *what;
        std::string in, out;
        const char *line;
    } bad[] = {
        {"lead byte and a space", "failed\nfailed \x81\x20\n", "failed\r\n", "line 2 "},
        {"lead byte cut off by the line end", "failed \x81\nfailed\n", "", "line 1 "},
        {"lead byte cut off by the end of file", "failed\nfailed \x81", "failed\r\n", "line 2 "},
        {"lead byte and a control byte", "\x88\x01 failed", "", "line 1 "},
    };
    for (const auto &c : bad) {
        try {
            pass(dir, c.in);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::range_error &e) {
            EXPECT_NE(std::string(e.what()).find(c.line), std::string::npos)
                << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("cp932"), std::string::npos) << e.what();
        }
        EXPECT_EQ(read(dir / "Test-new.rtf"), c.out) << c.what;
    }

    // A lead byte at the end of a piece waits for the next one.
    keeptest t = starttest(fn);
    const char a[] = "ab\x81", b[] = "\x81"
                                     "failed";
    EXPECT_EQ(feed(t, {a, 3, true, false, false, 1}).used, 2);
    fed f = feed(t, {b, 7, false, true, false, 1});
    EXPECT_EQ(f.used, 7);
    EXPECT_FALSE(f.keep);
}

// The code page the run means, and its checks.
TEST_F(winfiles, ansi_code_page)
{
    const char *want = std::getenv("KESTOV_ACP");
    ASSERT_NE(want, nullptr) << "KESTOV_ACP names no code page";
    ASSERT_EQ(std::to_string(GetACP()), want) << "Wine gave another ANSI code page";
    if (GetACP() == 1252)
        cp1252(dir);
    else if (GetACP() == 1253)
        cp1253(dir);
    else if (GetACP() == 932)
        cp932(dir);
    else
        FAIL() << "no checks for code page " << want;
}

// While a pass holds them, other programs may still read and write the log
// and read the output, but not write the output: the pass is its only
// writer. Once the pass is over the output is theirs. The output is never
// opened over an existing file.
// A path of n characters on drive C: two folders and a name.
std::wstring
drive(std::size_t n)
{
    return L"C:\\" + std::wstring(120, L'a') + L"\\" + std::wstring(120, L'b') + L"\\" +
           std::wstring(n - 245, L'c');
}

// The path the file calls get: at MAX_PATH characters and past it, in the
// extended-length form, made whole first (relative, '/', "." and "..",
// which that form takes literally); below it, as it was given.
TEST(longpath, extended_form_past_the_limit)
{
    wchar_t cwd[32768];
    DWORD n = GetCurrentDirectoryW(32768, cwd);
    ASSERT_GT(n, 0u);
    std::wstring here(cwd, n), a(120, L'a'), b(150, L'b');
    struct {
        const char *what;
        std::wstring in, want;
    } cases[] = {
        {"short", L"C:\\logs\\Test.rtf", L"C:\\logs\\Test.rtf"},
        {"one below the limit", drive(MAX_PATH - 1), drive(MAX_PATH - 1)},
        {"exactly at the limit", drive(MAX_PATH), L"\\\\?\\" + drive(MAX_PATH)},
        {"far past it", drive(400), L"\\\\?\\" + drive(400)},
        {"forward slashes", L"C:/" + a + L"/" + b + L"/Test.rtf",
         L"\\\\?\\C:\\" + a + L"\\" + b + L"\\Test.rtf"},
        {"\".\" and \"..\"", L"C:\\" + a + L"\\.\\x\\..\\" + b + L"\\Test.rtf",
         L"\\\\?\\C:\\" + a + L"\\" + b + L"\\Test.rtf"},
        {"UNC", L"\\\\server\\share\\" + a + L"\\" + b + L"\\Test.rtf",
         L"\\\\?\\UNC\\server\\share\\" + a + L"\\" + b + L"\\Test.rtf"},
        {"UNC, forward slashes", L"//server/share/" + a + L"/" + b + L"/Test.rtf",
         L"\\\\?\\UNC\\server\\share\\" + a + L"\\" + b + L"\\Test.rtf"},
        {"UNC, short", L"\\\\server\\share\\Test.rtf", L"\\\\server\\share\\Test.rtf"},
        {"already extended", L"\\\\?\\C:\\" + a + L"\\..\\" + b,
         L"\\\\?\\C:\\" + a + L"\\..\\" + b},
        {"already extended UNC", L"\\\\?\\UNC\\server\\share\\" + a + L"\\" + b,
         L"\\\\?\\UNC\\server\\share\\" + a + L"\\" + b},
        {"relative, short", L"Test.rtf", L"Test.rtf"},
        {"relative, long", a + L"\\" + b + L"\\Test.rtf",
         L"\\\\?\\" + here + L"\\" + a + L"\\" + b + L"\\Test.rtf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::longpath(c.in).native(), c.want) << c.what;
}

// A folder and its parents at any length (CreateDirectoryW on each).
void
makefolders(const fs::path &p)
{
    fs::path at;
    for (const fs::path &part : p) {
        at /= part;
        if (at.has_relative_path())
            CreateDirectoryW(platform::longpath(at).c_str(), nullptr);
    }
}

// Writes s to a file at any length.
void
writelong(const fs::path &p, const std::string &s)
{
    platform::file f = platform::createoutput(p);
    ASSERT_TRUE(f) << "cannot create " << p.string() << ": " << std::strerror(errno);
    ASSERT_EQ(std::fwrite(s.data(), 1, s.size(), f.get()), s.size());
}

// The whole file at p, at any length; "(none)" if it cannot be opened.
std::string
readlong(const fs::path &p)
{
    platform::file f = platform::openinput(p);
    if (!f)
        return "(none)";
    std::string s;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f.get())) > 0;)
        s.append(buf, n);
    return s;
}

// A pass over a log deep in folders, its path past MAX_PATH (over 300
// characters), or at 258 so that only its output is past it: the output
// is made, made again over an earlier one, refused when it is the log,
// and a failure names the paths as they were given.
TEST_F(winfiles, a_pass_at_any_path_length)
{
    for (std::size_t len : {258u, 320u}) {
        fs::path folder = dir;
        while (folder.native().size() + 80 < len)
            folder /= std::wstring(60, L'd');
        std::size_t name = len - folder.native().size() - 1 - 4;
        fs::path log = folder / (std::wstring(name, L'T') + L".rtf");
        fs::path out = folder / (std::wstring(name, L'T') + L"-new.rtf");
        ASSERT_EQ(log.native().size(), len);
        makefolders(folder);
        writelong(log, "skip\r\ncopy failed: a.jpg\r\nok\r\nfailed\r\n");
        writelong(out, "an earlier output\r\n");
        EXPECT_EQ(filter_run(log, out, [](auto) { return true; }), 4u) << len;
        EXPECT_EQ(readlong(out), "copy failed: a.jpg\r\nfailed\r\n") << len;
        try {
            filter_run(log, log, [](auto) { return true; });
            ADD_FAILURE() << len << ": the log was taken as its own output";
        } catch (const std::system_error &e) {
            EXPECT_NE(std::string(e.what()).find("will not replace \"" + log.string() + "\""),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(readlong(log), "skip\r\ncopy failed: a.jpg\r\nok\r\nfailed\r\n") << len;
        fs::path gone = folder / L"missing.rtf";
        try {
            filter_run(gone, out, [](auto) { return true; });
            ADD_FAILURE() << len << ": a missing log was filtered";
        } catch (const std::system_error &e) {
            EXPECT_NE(std::string(e.what()).find("cannot open \"" + gone.string() + "\""),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST_F(winfiles, files_are_shared_but_the_output_has_one_writer)
{
    fs::path in = dir / "in", out = dir / "out";
    write(in, "failed 1\nfailed 2\n");
    std::uint64_t shown = 0;
    filter_run(in, out, [&](std::uint64_t) {
        if (++shown > 1)
            return true;
        std::FILE *other = _wfsopen(in.c_str(), L"ab", _SH_DENYNO);
        EXPECT_NE(other, nullptr) << "the log is locked against writers";
        if (other)
            std::fclose(other);
        other = _wfsopen(out.c_str(), L"rb", _SH_DENYNO);
        EXPECT_NE(other, nullptr) << "the output is locked against readers";
        if (other)
            std::fclose(other);
        HANDLE h = CreateFileW(out.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD why = GetLastError();
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "another program may write the output during a pass";
        EXPECT_EQ(why, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        return true;
    });
    EXPECT_EQ(shown, 2u);
    EXPECT_EQ(read(out), "failed 1\r\nfailed 2\r\n");
    std::FILE *other = _wfsopen(out.c_str(), L"ab", _SH_DENYNO);
    EXPECT_NE(other, nullptr) << "the output stays locked after the pass";
    if (other)
        std::fclose(other);

    errno = 0;
    EXPECT_FALSE(platform::createoutput(out));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(platform::openinput(dir / "none"));
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
