// A test's own connection to its X server and looking for a program's
// window there. Header-only so that the test binaries of several folders
// share it; include it only where Xlib is (VK_TEST_X11).
#pragma once

#include <X11/Xlib.h>

#include <cstring>
#include <string>

#include "xserver.h"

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

// The test's own connection to the server [name], opened as every client of
// a test's server is (RetryRefused); null when none came up. X errors are
// ignored while it is open, and until it has closed: an error of a window
// that went may arrive only with the last reads of the closing.
class XConnection {
 public:
  explicit XConnection(const std::string& name) : previous_(XSetErrorHandler(IgnoreXError)) {
    RetryRefused([&] { return (x_ = XOpenDisplay(name.c_str())) != nullptr; }, [] {});
  }
  ~XConnection() {
    if (x_ != nullptr) XCloseDisplay(x_);
    XSetErrorHandler(previous_);
  }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  Display* get() const { return x_; }

 private:
  XErrorHandler previous_;
  Display* x_ = nullptr;
};
