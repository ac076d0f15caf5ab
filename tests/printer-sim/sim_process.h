#pragma once
// Runs the virtual printer (printer-sim) as a child process for a test: starts it with the given options,
// waits for its "ready" line, keeps every line it prints, waits for a line containing a text, and stops
// it. A thread of its own reads the child's output all the time, so the printer never blocks on a full
// pipe, even while the test's own thread is busy in a blocking call.
//
//   simtest::SimProcess sim;
//   ASSERT_TRUE(sim.Start({"--serial", "--tickets", dir})) << sim.Output();
//   ... talk to 127.0.0.1:9100 or sim.SerialPath() ...
//   EXPECT_TRUE(sim.WaitForLine("cut position set: 113 units")) << sim.Output();
//
// Link the INTERFACE target mw_sim_process: it carries the program's path (MW_PRINTER_SIM_PATH) and makes
// sure the program is built. Tests that use the network endpoints belong in a namespace of their own
// (markwise_add_gtest(... NETNS)), since the ports are fixed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace simtest {

class SimProcess {
 public:
  using Duration = std::chrono::milliseconds;

  SimProcess() = default;
  ~SimProcess() { Stop(); }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  static std::string ProgramPath() { return MW_PRINTER_SIM_PATH; }

  // Starts printer-sim with these options and waits until it reports "ready". False when it could not be
  // started, ended first (a refused option, a port in use; see Output() and the test's stderr), or was
  // not ready in time; in the last case it is stopped.
  bool Start(const std::vector<std::string>& options, Duration timeout = std::chrono::seconds(10)) {
    if (pid_ > 0) return false;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> args{ProgramPath()};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
      close(pipeFds[0]);
      return false;
    }
    pid_ = pid;
    {
      std::lock_guard lock(mutex_);
      lines_.clear();
      ended_ = false;
    }
    reader_ = std::thread([this, fd = pipeFds[0]] { ReadLines(fd); });
    if (WaitForExactLine("ready", timeout)) return true;
    Stop();
    return false;
  }

  // The first line, at index from or later, that contains text; nothing if none came within the timeout
  // or the program ended without printing one.
  std::optional<std::string> WaitForLine(std::string_view text, Duration timeout = std::chrono::seconds(5),
                                         size_t from = 0) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, timeout, [&] {
      for (size_t i = from; i < lines_.size(); ++i) {
        if (lines_[i].find(text) != std::string::npos) {
          found = lines_[i];
          return true;
        }
      }
      return ended_;
    });
    return found;
  }

  // Lines so far; pass LineCount() as from to WaitForLine to look only at what comes next.
  size_t LineCount() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Every line so far, one a line, for failure messages.
  std::string Output() const {
    std::string all;
    for (const auto& line : Lines()) all += line + "\n";
    return all;
  }

  // The pseudo-terminal's path from the "serial: PATH" line (started with --serial); empty without one.
  std::string SerialPath() const {
    for (const auto& line : Lines()) {
      if (line.rfind("serial: ", 0) == 0) return line.substr(8);
    }
    return {};
  }

  pid_t Pid() const { return pid_; }

  // Sends the signal and waits for the program to end; after the timeout it is killed. Returns its exit
  // code, or -1 when it was not running, was killed or ended by a signal.
  int Stop(int signal = SIGTERM, Duration timeout = std::chrono::seconds(5)) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pid_t done = 0;
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bool killed = false;
    if (done == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      killed = true;
    }
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
    if (killed || done < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

 private:
  bool WaitForExactLine(std::string_view text, Duration timeout) {
    std::unique_lock lock(mutex_);
    bool seen = false;
    changed_.wait_for(lock, timeout, [&] {
      for (const auto& line : lines_) seen = seen || line == text;
      return seen || ended_;
    });
    return seen;
  }

  void ReadLines(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t newline;
      std::lock_guard lock(mutex_);
      while ((newline = pending.find('\n')) != std::string::npos) {
        lines_.push_back(pending.substr(0, newline));
        pending.erase(0, newline + 1);
      }
      changed_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    if (!pending.empty()) lines_.push_back(pending);
    ended_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

}  // namespace simtest
