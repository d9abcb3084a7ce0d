// The naming rule decides which file a pass replaces: every case of the
// rule, plus the odd paths a file dialog can return.

#include "logfilter/output_name.h"

#include <gtest/gtest.h>

namespace
{

struct name_case {
    const char *in;
    const char *out;
};

const name_case cases[] = {
    {"C:/logs/Test.rtf", "C:/logs/Test-new.rtf"},
    {"C:/logs/Test.RTF", "C:/logs/Test-new.RTF"},
    {"C:/logs/job.2.rtf", "C:/logs/job.2-new.rtf"},
    {"C:/logs/copylog", "C:/logs/copylog-new"},
    {"C:/logs.old/copylog", "C:/logs.old/copylog-new"},
    {"C:\\logs\\Test.rtf", "C:\\logs\\Test-new.rtf"},
    {"C:/logs/.rtf", "C:/logs/.rtf-new"},
    {"C:/logs/..rtf", "C:/logs/..rtf-new"},
    {"C:/logs/Test.", "C:/logs/Test-new."},
    {"C:/logs/Test-new.rtf", "C:/logs/Test-new-new.rtf"},
    // Mixed separators: the later one counts.
    {"C:/logs.d\\copylog", "C:/logs.d\\copylog-new"},
    {"C:\\logs.d/copylog", "C:\\logs.d/copylog-new"},
    // No separator at all, a drive prefix is not one.
    {"Test.rtf", "Test-new.rtf"},
    {"C:Test.rtf", "C:Test-new.rtf"},
    {".rtf", ".rtf-new"},
    {"/home/u/a b/$x;(y)'z\".rtf", "/home/u/a b/$x;(y)'z\"-new.rtf"},
    {"/home/u/Prüfung.тест.rtf", "/home/u/Prüfung.тест-new.rtf"},
    {"/x/...a.rtf", "/x/...a-new.rtf"},
    {"/x/a..", "/x/a.-new."},
    {"/x/", "/x/-new"},
};

TEST(output_name, follows_the_rule)
{
    for (const auto &c : cases)
        EXPECT_EQ(output_name(c.in), c.out) << "input " << c.in;
}

} // namespace
