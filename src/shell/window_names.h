// window_names.h -- what the intro's windows are called: the class every window of the intro,
// the capture and the hack is made in (X11 window managers see it in WM_CLASS; the build writes
// it into the menu entry) and their title (the page's title too); and the line every program
// prints when the intro's own start-up fails.
#pragma once

constexpr const char* kWindowClassName = "TOLV";
constexpr const char* kWindowTitle = "KELDROVAN";
constexpr const char* kInitGLFailure = "InitGL(); failed - Error initializing";
