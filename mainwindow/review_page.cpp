/*
 * review_page.cpp --
 *
 *	The help text, shown as one large button at the top of the window,
 *	and the Google Review button at its foot. Both open the maker's
 *	review page in the user's browser.
 */

#include "review_page.h"

#include "config.h"
#include "main_window.h"
#include "platform/platform.h"

#include <string>

void
addgreview()
{
    tk({"button", btn_greview, "-text", config::greview_caption, "-width",
        std::to_string(config::button_width), "-command", "googlereview"});
    tk({"grid", btn_greview, "-row", "4", "-column", "0", "-sticky", "ew", "-padx",
        std::to_string(config::padx)});
}

void
addhelptext()
{
    tk({"button", btn2_txt, "-text", config::fact, "-command", "googlereview"});
    tk({"grid", btn2_txt, "-row", "0", "-column", "0", "-sticky", "ew", "-padx",
        std::to_string(config::txt_pad), "-pady", std::to_string(config::txt_pad)});
}

void
googlereview()
{
    platform::openaddress(config::review_url);
}
