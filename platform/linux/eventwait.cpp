// The wait on the X display connection and an eventfd. Elsewhere (no X11,
// no window yet, or joysticks open, which SDL must poll) SDL's own wait
// serves; it sends no wake-ups there.
#include "platform/linux/eventwait.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/linux/platform_state.h"
#include "platform/linux/windows.h"

namespace {

// The wake-up of the platform's wait, made once for the process. It is set
// off for every event queued from another thread, waiting or not: SDL tells
// its watchers of an event before the event is in the queue, so a wait that
// looked at the queue in between must still find the wake-up set.
struct vkWaitWake {
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
};

vkWaitWake& Wake() {
  static vkWaitWake wake;
  return wake;
}

// The file descriptor of the X display connection of the open windows, or -1.
int DisplayConnection() {
  if (gPlatform.joysticks.started) return -1;
  for (const vkOSDisplay* os : gPlatform.windows) {
    if (!os->window || os->window->window == nullptr) continue;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(os->window->window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr)
      return -1;
    return ConnectionNumber(info.info.x11.display);
  }
  return -1;
}

bool SdlWait(int64_t timeoutMicros) {
  if (timeoutMicros < 0) return SDL_WaitEvent(nullptr) == 1;
  const int64_t ms = (timeoutMicros + 999) / 1000;
  return SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<int64_t>(ms, 0x7FFFFFFF))) == 1;
}

int64_t NowMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

bool WaitForWindowEvent(int64_t timeoutMicros) {
  vkWaitWake& wake = Wake();
  const int connection = wake.fd < 0 ? -1 : DisplayConnection();
  if (connection < 0) return SdlWait(timeoutMicros);
  const int64_t end = timeoutMicros < 0 ? -1 : NowMicros() + timeoutMicros;
  for (;;) {
    SDL_PumpEvents();  // takes in what the server sent, flushing what goes to it
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
    int waitMillis = -1;
    if (end >= 0) {
      const int64_t left = end - NowMicros();
      if (left <= 0) return false;
      waitMillis = static_cast<int>(std::min<int64_t>((left + 999) / 1000, 0x7FFFFFFF));
    }
    pollfd fds[2] = {{connection, POLLIN, 0}, {wake.fd, POLLIN, 0}};
    poll(fds, 2, waitMillis);
    if (fds[1].revents & POLLIN) {
      // Woken from another thread: what woke the wait (a timer's flag, an
      // event on its way into the queue) is the caller's to look at.
      uint64_t count = 0;
      while (read(wake.fd, &count, sizeof count) > 0) {
      }
      return true;
    }
  }
}

void WakeWindowEventWait() {
  vkWaitWake& wake = Wake();
  if (wake.fd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake.fd, &one, sizeof one);
}
