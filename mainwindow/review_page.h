/*
 * review_page.h --
 *
 *	The review page: what a click on the help text at the top of the
 *	window or on Google Review at its foot does.
 */

#pragma once

/*
 * googlereview --
 *
 *	The action of both buttons: hands the review page's address to the
 *	user's default browser (xdg-open on POSIX, the shell's "open" on
 *	Windows), which shows it as it chooses. Does not wait, shows
 *	nothing, and ignores whether a browser could be started.
 */
void googlereview();
