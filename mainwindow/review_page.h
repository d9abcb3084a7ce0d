/*
 * review_page.h --
 *
 *	What a click on the help text or on Google Review does.
 */

#pragma once

/*
 * googlereview --
 *
 *	Hands config::review_url to the user's default browser
 *	(platform::openaddress): does not wait, shows nothing, and ignores
 *	whether a browser could be started.
 */
void googlereview();
