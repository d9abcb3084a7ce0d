/*
 * review_page.cpp --
 *
 *	The maker's review page, opened by the help text and Google Review.
 */

#include "review_page.h"

#include "config.h"
#include "platform/desktop.h"

void
googlereview()
{
    platform::openaddress(config::review_url);
}
