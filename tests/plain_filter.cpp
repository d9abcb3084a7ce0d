// The plain filter as a program, for the window tests: reads a log on
// standard input and writes on standard output the number of its lines on
// a line of its own, then what a pass keeps of it.

#include "plain_filter.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

int
main()
{
    std::ios::sync_with_stdio(false);
    std::cin >> std::noskipws;
    const std::string log{std::istreambuf_iterator<char>(std::cin), {}};
    std::uint64_t lines = 0;
    const std::string kept = reference(log, UINT64_MAX, &lines);
    std::cout << lines << '\n' << kept;
    std::cout.flush();
    return std::cout ? 0 : 1;
}
