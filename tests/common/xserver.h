// An Xvfb server of a test's own on a free display number, the start-up on
// it that every test coming up on such a server goes through (a refused
// connection tried again), and a look-up of programs on the PATH, for the
// groups that need a real X server. Header-only so that the test binaries of
// several folders share it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Whether [program] is an executable on the PATH.
inline bool OnPath(const char* program) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// A busy server refuses a connection now and then, and a client then runs
// without a window system. Tries [attempt] (a client coming up on the
// server: true when it did) up to three times, [undo] run after each try
// that failed; whether one came up.
inline bool RetryRefused(const std::function<bool()>& attempt, const std::function<void()>& undo) {
  for (int n = 0; n < 3; n++) {
    if (attempt()) return true;
    undo();
  }
  return false;
}

// Waits up to [seconds] for [done] while the program [pid] runs; false when
// the program ended or the time ran out.
inline bool WaitWhileRunning(pid_t pid, const std::function<bool()>& done, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    if (waitpid(pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Starts a program that shows itself on the server: [start] starts a run
// and gives its process id (-1 when none started); the run is given up to
// [readySeconds] for [ready] (it got as far as showing itself) and five
// seconds more for [shown] (the server shows it). A run that does not show
// met a refused connection: [end] ends it and a new run is tried, as
// RetryRefused does. The process id of the run that showed, or -1.
inline pid_t StartShown(const std::function<pid_t()>& start, const std::function<bool()>& ready,
                        const std::function<bool()>& shown, const std::function<void(pid_t)>& end,
                        int readySeconds = 20) {
  pid_t pid = -1;
  const bool up = RetryRefused(
      [&] {
        pid = start();
        return pid > 0 && WaitWhileRunning(pid, ready, readySeconds) && WaitWhileRunning(pid, shown, 5);
      },
      [&] {
        if (pid > 0) end(pid);
        pid = -1;
      });
  return up ? pid : -1;
}

// An Xvfb server of its own, stopped when the test ends.
class XServer {
 public:
  // Starts a server whose one screen is width x height x 24; false when none starts.
  bool Start(int width, int height) {
    for (int n = 90 + getpid() % 400; n < 1000; n++) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
          std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      display_ = ":" + std::to_string(n);
      const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
      std::vector<std::string> args = {"Xvfb", display_, "-screen", "0", screen, "-nolisten", "tcp"};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      // The server's log goes nowhere: a server left behind by a test that
      // died must not hold the test runner's output pipe open.
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      if (spawned != 0) return false;
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      for (int i = 0; i < 200; i++) {
        if (std::filesystem::exists(socket)) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) break;  // it ended: try the next number
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      Stop();
    }
    return false;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  ~XServer() { Stop(); }
  const std::string& Display() const { return display_; }
  // What the screen shows, as ImageMagick's import reads it from the server:
  // 0xRRGGBB words, row by row; empty when it could not be read.
  std::vector<uint32_t> Screen() const {
    const std::string command = "import -display " + display_ + " -window root -depth 8 ppm:-";
    std::vector<uint32_t> pixels;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return pixels;
    int width = 0, height = 0, maxval = 0;
    if (fscanf(pipe, "P6 %d %d %d", &width, &height, &maxval) == 3 && fgetc(pipe) != EOF && maxval == 255) {
      std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
      if (fread(rgb.data(), 1, rgb.size(), pipe) == rgb.size()) {
        pixels.resize(size_t(width) * size_t(height));
        for (size_t i = 0; i < pixels.size(); i++)
          pixels[i] = uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
      }
    }
    pclose(pipe);
    return pixels;
  }

 private:
  pid_t pid_ = 0;
  std::string display_;
};
