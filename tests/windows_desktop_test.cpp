// The Windows side of the calls through Tcl (platform/desktop.h), run under
// Wine: a path as the toolkit gives it (UTF-8, in Tcl's own forms too)
// reaching the file system as the same characters, whether the ANSI code
// page holds them or not; the chosen path as narrow text in the code page,
// what it cannot hold replaced, on standard output and in a report alike;
// and Tcl finding its script library beside the exe.
//
// As the unit tests, the build runs it with the ANSI code pages 1252, 1253
// and 932 and names the one it means in KESTOV_ACP.

#include "logfilter/filter_run.h"
#include "logfilter/output_name.h"
#include "platform/desktop.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <tcl.h>
#include <windows.h>

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

using winfiles = files;

// The chosen path on standard output: its characters in the code page the
// run means, those the code page cannot hold as '?', never dropped or
// mapped to a look-alike.
TEST(narrow, text_in_the_ansi_code_page)
{
    const char *want = std::getenv("KESTOV_ACP");
    ASSERT_NE(want, nullptr) << "KESTOV_ACP names no code page";
    ASSERT_EQ(std::to_string(GetACP()), want) << "Wine gave another ANSI code page";
    struct {
        unsigned cp;
        std::string utf8, narrow;
    } cases[] = {
        {1252,
         "Pr\xc3\xbc"
         "fung \xe2\x82\xac",
         "Pr\xfc"
         "fung \x80"},
        {1252, "\xd7\xa9 \xc4\x81", "? ?"},
        {1253, "\xce\x94\xce\xbf\xce\xba\xce\xb9\xce\xbc\xce\xae", "\xc4\xef\xea\xe9\xec\xde"},
        {932, "\xe6\x97\xa5\xe6\x9c\xac", "\x93\xfa\x96\x7b"},
        {932, "\xd7\xa9\xe6\x97\xa5", "?\x93\xfa"},
    };
    int run = 0;
    for (const auto &c : cases) {
        if (c.cp != GetACP())
            continue;
        EXPECT_EQ(platform::tonarrow(c.utf8), c.narrow) << c.utf8;
        run++;
    }
    EXPECT_GT(run, 0) << "no checks for code page " << want;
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

// A failed pass names its file on standard error in the same bytes as
// standard output names the chosen path: the ANSI code page, not UTF-8.
// Here the log is missing, and its name is in the report.
TEST_F(winfiles, a_report_names_the_file_as_standard_output_does)
{
    const char *names[] = {
        "Pr\xc3\xbc"
        "fung.rtf",                             // in cp1252, not in cp932
        "\xe6\x97\xa5\xe6\x9c\xac.rtf",         // in cp932, not in cp1252
        "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.rtf", // Hebrew: in neither
    };
    for (const char *n : names) {
        auto u = dir.generic_u8string();
        std::string fnnm = std::string(u.begin(), u.end()) + "/missing " + n;
        std::string report;
        try {
            filter_run(platform::topath(fnnm), platform::topath(output_name(fnnm)),
                       [](auto) { return true; });
        } catch (const std::system_error &e) {
            report = e.what();
        }
        EXPECT_EQ(report.rfind("cannot open \"" + platform::tonarrow(fnnm) + "\": ", 0), 0u)
            << n << ": " << report;
    }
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

// Bytes that begin no sequence of UTF-8 or of Tcl's own forms: each is one
// character of its own value, and what follows it is read afresh. The one
// conversion serves paths and the windows' names alike, so the names get
// this rule too.
TEST(utf16, a_byte_outside_any_sequence_stands_for_itself)
{
    struct {
        const char *what;
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"a stray continuation byte", "a\x80z", L"a\u0080z"},
        {"a two-byte lead at the end", "a\xc3", L"a\u00c3"},
        {"a three-byte lead cut short at the end", "a\xe6\x97", L"a\u00e6\u0097"},
        {"a three-byte lead cut short inside", "\xe6\x97xyz", L"\u00e6\u0097xyz"},
        {"an overlong form", "\xc1\x81z", L"\u00c1\u0081z"},
        {"a byte never in UTF-8", "\xffz", L"\u00ffz"},
        {"valid again after an invalid byte", "\x80\xc3\xbc", L"\u0080\u00fc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::utf16(c.utf8), c.wide) << c.what;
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
