/*
 * output_name.cpp --
 *
 *	The naming rule for the output file. It decides which file on the
 *	user's disk a pass replaces, so it is kept small and exact.
 */

#include "output_name.h"

#include "config.h"

std::string
output_name(std::string_view fnnm)
{
    auto sep = fnnm.find_last_of("/\\");
    auto name = sep == std::string_view::npos ? 0 : sep + 1;
    auto dot = fnnm.rfind('.');
    auto stem = fnnm.size();

    if (dot != std::string_view::npos && dot >= name &&
        fnnm.substr(name, dot - name).find_first_not_of('.') != std::string_view::npos) {
        stem = dot;
    }

    std::string newfnnm;
    newfnnm.reserve(fnnm.size() + sizeof config::name_mark);
    newfnnm.append(fnnm.substr(0, stem));
    newfnnm.append(config::name_mark);
    newfnnm.append(fnnm.substr(stem));
    return newfnnm;
}
