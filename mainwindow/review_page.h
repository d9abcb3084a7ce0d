/*
 * review_page.h --
 *
 *	The help text at the top of the window and the Google Review button at
 *	its foot; both open the maker's review page.
 */

#pragma once

/* Creates btn_greview and places it in row 4; btn_cnt must exist. */
void addgreview();

/* Creates btn2_txt, the help text, last of all widgets, in row 0. */
void addhelptext();

/*
 * googlereview --
 *
 *	The action of both buttons: hands the review page's address to the
 *	user's default browser, asking for a new window. Does not wait, shows
 *	nothing, and ignores whether a browser could be started.
 */
void googlereview();
