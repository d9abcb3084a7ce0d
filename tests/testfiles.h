// What the file-level tests share: a fresh folder for each test, and whole
// files written and read as bytes.

#pragma once

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

// The native line end, as kept lines are written with it.
inline const std::string nl(platform::eol);

inline void
write(const std::filesystem::path &p, const std::string &s)
{
    std::ofstream(p, std::ios::binary) << s;
}

inline std::string
read(const std::filesystem::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// A fresh folder for each test, open to other users to read, removed
// afterwards whatever modes the test left on it.
class files : public ::testing::Test
{
  protected:
    std::filesystem::path dir;

    void SetUp() override
    {
        namespace fs = std::filesystem;
        auto *t = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("kestov-test-" + std::to_string(std::random_device{}()) +
                                           "-" + t->test_suite_name() + "-" + t->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
};

// Sets a locale for the life of the guard, if the machine has it.
class locale_guard
{
  public:
    explicit locale_guard(const char *name) : saved(std::setlocale(LC_ALL, nullptr))
    {
        ok = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~locale_guard()
    {
        std::setlocale(LC_ALL, saved.c_str());
    }
    bool ok;

  private:
    std::string saved;
};
