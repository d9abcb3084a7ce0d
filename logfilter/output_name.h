/*
 * output_name.h --
 *
 *	The name of the file a pass writes: the log's own path with "-new"
 *	put before its extension.
 */

#pragma once

#include <string>
#include <string_view>

/*
 * output_name --
 *
 *	Derives newfnnm from fnnm on the text alone; the disk is not touched.
 *	The name starts after the later of the last "/" and the last "\". The
 *	extension is the text from the last "." of the path to its end, if that
 *	"." lies inside the name and something other than "." precedes it in
 *	the name; otherwise the extension is empty.
 *
 * Results:
 *	The path without its extension, then "-new", then the extension. All
 *	other bytes are kept as they are, so a UTF-8 path gives a UTF-8 path.
 */
std::string output_name(std::string_view fnnm);
