/*
 * review_page.cpp --
 *
 *	The maker's review page, opened in the user's browser by a click on
 *	the help text (config::fact, shown as one large button at the top of
 *	the window) or on Google Review at its foot. Both buttons are in the
 *	window's table, config::widgets.
 */

#include "review_page.h"

#include "config.h"
#include "platform/desktop.h"

void
googlereview()
{
    platform::openaddress(config::review_url);
}
