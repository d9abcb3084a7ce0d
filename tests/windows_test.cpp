// The Windows side of the platform layer, run under Wine: strict decoding
// in the ANSI code page (cp1252; cp1253, where some single bytes are no
// character; and cp932, where a trail byte can look like an ASCII
// letter), file names the code page cannot hold, and what others may do
// with the files while a pass holds them. The line ends (CR LF
// on writing) and bytes that text mode would eat are in the filter tests'
// tables, which run here too.
//
// The build runs the whole suite three times, with the ANSI code pages
// 1252, 1253 and 932 (Wine takes it from LANG), and names the one it means
// in KESTOV_ACP: the code-page test fails if that is not the one in force.

#include "logfilter/filter_run.h"
#include "logfilter/keep_test.h"
#include "logfilter/output_name.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <tcl.h>
#include <windows.h>

#include <cstdlib>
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
    EXPECT_EQ(platform::tonarrow("Pr\xc3\xbc"
                                 "fung \xe2\x82\xac"),
              "Pr\xfc"
              "fung \x80");
    // Not in cp1252: replaced, never dropped or mapped to a look-alike.
    EXPECT_EQ(platform::tonarrow("\xd7\xa9 \xc4\x81"), "? ?");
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
    EXPECT_EQ(platform::tonarrow("\xce\x94\xce\xbf\xce\xba\xce\xb9\xce\xbc\xce\xae"), greek);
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

    EXPECT_EQ(platform::tonarrow("\xe6\x97\xa5\xe6\x9c\xac"), "\x93\xfa\x96\x7b");
    EXPECT_EQ(platform::tonarrow("\xd7\xa9\xe6\x97\xa5"), "?\x93\xfa");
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

// Names as the dialog gives them (UTF-8), some outside the ANSI code page:
// the pass must read and write exactly those files.
TEST_F(winfiles, file_names_outside_the_code_page)
{
    const char *names[] = {
        "Pr\xc3\xbc"
        "fung.rtf",                             // in cp1252, not in cp932
        "\xe6\x97\xa5\xe6\x9c\xac.rtf",         // in cp932, not in cp1252
        "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.rtf", // Hebrew: in neither
        "log \xf0\x9f\x98\x80.rtf",             // above U+FFFF
        "log \xed\xa0\xbd\xed\xb8\x81 tcl.rtf", // the same kind, as Tcl writes it
    };
    for (const char *n : names) {
        auto u = dir.generic_u8string();
        std::string fnnm = std::string(u.begin(), u.end()) + "/" + n;
        fs::path in = platform::topath(fnnm);
        write(in, "a\nfailed here\n");
        ASSERT_TRUE(fs::exists(in)) << n;
        EXPECT_EQ(filter_run(in, platform::topath(output_name(fnnm)), [](auto) { return true; }),
                  2u)
            << n;
        EXPECT_EQ(read(platform::topath(output_name(fnnm))), "failed here\r\n") << n;
    }
    // Each name is its own file: ten, the five logs and their outputs.
    int count = 0;
    for (const auto &e : fs::directory_iterator(dir)) {
        (void)e;
        count++;
    }
    EXPECT_EQ(count, 10);
    EXPECT_TRUE(fs::exists(dir / L"log \U0001F600-new.rtf"));
    EXPECT_TRUE(fs::exists(dir / L"log \U0001F601 tcl-new.rtf"));
    EXPECT_TRUE(fs::exists(dir / L"\u05e9\u05dc\u05d5\u05dd-new.rtf"));
}

// Text from the toolkit in Tcl's own forms reaches the system as the same
// characters: C0 80 is NUL, and a character above U+FFFF, in four bytes
// or as Tcl writes it (two surrogates of three bytes), is one surrogate
// pair.
TEST(tcltext, becomes_the_same_wide_characters)
{
    struct {
        const char *what;
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"C0 80 is NUL",
         std::string("a\xc0\x80"
                     "b"),
         std::wstring(L"a\0b", 3)},
        {"above U+FFFF in four bytes", "x\xf0\x9f\x98\x80y", L"x\U0001F600y"},
        {"above U+FFFF as two surrogates", "x\xed\xa0\xbd\xed\xb8\x80y", L"x\U0001F600y"},
        {"two and three bytes",
         "Pr\xc3\xbc"
         "fung \xe6\x97\xa5",
         L"Pr\u00fcfung \u65e5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::topath(c.utf8).native(), c.wide) << c.what;
    EXPECT_EQ(platform::tonarrow(std::string("a\xc0\x80"
                                             "b")),
              std::string("a\0b", 3));
}

// While a pass holds them, other programs may still read and write the log
// and read the output, but not write the output: the pass is its only
// writer. Once the pass is over the output is theirs. The output is never
// opened over an existing file.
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

// Tcl picks its system encoding inside Tcl_FindExecutable, from the
// script library: start() must point Tcl at lib/tcl8.6 beside the exe
// before that, whatever TCL_LIBRARY said, or the encoding silently becomes
// iso8859-1. The build puts the library beside this test's exe.
TEST(start, finds_the_library_beside_the_exe_before_tcl_starts)
{
    SetEnvironmentVariableW(L"TCL_LIBRARY", L"C:\\nowhere\\tcl8.6");
    _wputenv_s(L"TCL_LIBRARY", L"C:\\nowhere\\tcl8.6");
    platform::start();
    Tcl_FindExecutable(nullptr);
    EXPECT_EQ(std::string(Tcl_GetEncodingName(nullptr)), platform::codesetname());
    Tcl_Interp *ip = Tcl_CreateInterp();
    EXPECT_EQ(Tcl_Init(ip), TCL_OK) << Tcl_GetStringResult(ip);
    Tcl_DeleteInterp(ip);
}

} // namespace
