// Looking for a program's window on a test's X server. Header-only so that
// the test binaries of several folders share it; include it only where
// Xlib is (VK_TEST_X11).
#pragma once

#include <X11/Xlib.h>

#include <cstring>

// Windows come and go while the tree is walked: one that went between the
// walk and the look at its name answers BadWindow, which Xlib's own handler
// would turn into the end of the test process. Install with XSetErrorHandler.
inline int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The window titled [title] at or under [window], or 0.
inline Window FindWindow(Display* x, Window window, const char* title) {
  char* name = nullptr;
  if (XFetchName(x, window, &name) && name != nullptr) {
    const bool match = std::strcmp(name, title) == 0;
    XFree(name);
    if (match) return window;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(x, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; i++) found = FindWindow(x, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}
