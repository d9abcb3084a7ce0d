// Fuzz target for the naming rule: for any non-empty path, output_name
// keeps the folder part, adds exactly "-new", and puts it where the rule
// says, checked here against the rule written out step by step.

#include "logfilter/output_name.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

[[noreturn]] void
broken(const char *what)
{
    std::fprintf(stderr, "output_name: %s\n", what);
    std::abort();
}

/*
 * markat --
 *
 *	Where "-new" goes in fnnm, by the rule read literally: the name starts
 *	after the later of the last "/" and the last "\"; the last "." of the
 *	whole path starts the extension if it lies in the name and some
 *	character of the name before it is not a "."; "-new" goes before the
 *	extension, or at the end when there is none.
 */
std::size_t
markat(const std::string &fnnm)
{
    std::size_t name = 0;
    bool dotfound = false;
    std::size_t dot = 0;
    for (std::size_t i = 0; i < fnnm.size(); i++) {
        if (fnnm[i] == '/' || fnnm[i] == '\\')
            name = i + 1;
        if (fnnm[i] == '.') {
            dotfound = true;
            dot = i;
        }
    }
    if (!dotfound || dot < name)
        return fnnm.size();
    for (std::size_t i = name; i < dot; i++) {
        if (fnnm[i] != '.')
            return dot;
    }
    return fnnm.size();
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string fnnm(reinterpret_cast<const char *>(data), size);
    const std::string newfnnm = output_name(fnnm);

    if (newfnnm.size() != fnnm.size() + 4)
        broken("the result is not 4 bytes longer");

    // The folder part, up to and including the last separator, is unchanged.
    std::size_t sep = fnnm.find_last_of("/\\");
    if (sep != std::string::npos && newfnnm.compare(0, sep + 1, fnnm, 0, sep + 1) != 0)
        broken("the folder part changed");

    // "-new" sits where the rule puts it, and nothing else moved.
    std::size_t at = markat(fnnm);
    if (newfnnm != fnnm.substr(0, at) + "-new" + fnnm.substr(at))
        broken("\"-new\" is not where the rule puts it");
    return 0;
}
