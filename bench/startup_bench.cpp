// Start-up to the first painted window. Each repetition starts a fresh process of this program that does
// what Markwise's entry does (application object, title, font, main window, show) and reports once the
// window has been painted for the first time; the baseline process does the same with a bare QWidget of
// the window's size. The time runs from starting the process until its report arrives, so it holds the
// loading of the program and Qt, the application object, the window and its first paint. Both run under
// QT_QPA_PLATFORM=offscreen in a run folder holding the sample settings.
//
// A third process shows the bare widget with one label of the window's Chinese text: a bare widget draws
// no text, so it never starts the font machinery that any window with text starts on first use.
//
//   build-bench/bin/bench_startup                          the benchmark (starts the processes below)
//   build-bench/bin/bench_startup --window=form|bare|text  one start-up, reported on stdout
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QMetaObject>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/messages.h"
#include "bench_support.h"
#include "platform/clock.h"
#include "ratio_report.h"

extern char** environ;

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kClientWidth = 513;
constexpr int kClientHeight = 457;

double MillisecondsSince(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Waits for the first paint of anything in the window, then lets the painting of that round finish (the
// report is queued behind it) and ends the event loop.
class FirstPaint final : public QObject {
 public:
  FirstPaint(QWidget* window, Steady::time_point start, double applicationMs, double windowMs)
      : window_(window), start_(start), applicationMs_(applicationMs), windowMs_(windowMs) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window_) {
      seen_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            std::printf("painted %.3f %.3f %.3f %dx%d\n", applicationMs_, windowMs_, MillisecondsSince(start_),
                        window_->width(), window_->height());
            std::fflush(stdout);
            QCoreApplication::exit(0);
          },
          Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QWidget* window_;
  Steady::time_point start_;
  double applicationMs_;
  double windowMs_;
  bool seen_ = false;
};

enum class Window { kMarkwise, kBare, kBareWithText };

// One start-up as Markwise's entry does it, with the main window or a bare widget. Prints
// "painted <application ms> <window ms> <painted ms> <width>x<height>", each time from entering main.
int StartOnce(int argc, char** argv, Window kind) {
  const Steady::time_point start = Steady::now();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(markwise::kApplicationTitle));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  QApplication::setFont(font);
  const double applicationMs = MillisecondsSince(start);

  markwise::QtMessageBoxes messages;
  std::unique_ptr<QWidget> window;
  if (kind == Window::kMarkwise) {
    auto form = std::make_unique<TForm1>(FormServices{messages, platform::SystemClock()});
    Form1 = form.get();
    window = std::move(form);
  } else {
    window = std::make_unique<QWidget>();
    window->setFixedSize(kClientWidth, kClientHeight);
    if (kind == Window::kBareWithText) {
      auto* label = new QLabel(QString::fromUtf8("打印机产品型号"), window.get());
      label->setGeometry(15, 21, 84, 13);
    }
  }
  const double windowMs = MillisecondsSince(start);
  FirstPaint firstPaint(window.get(), start, applicationMs, windowMs);
  application.installEventFilter(&firstPaint);
  window->show();
  const int result = QApplication::exec();
  Form1 = nullptr;
  return result;
}

std::string ProgramPath() {
  char path[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Starts one process with the given window and times it until it reports its first paint.
void StartUp(benchmark::State& state, std::string program, std::string window) {
  for (auto _ : state) {
    int report[2];
    if (pipe(report) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, report[0]);
    std::string option = "--window=" + window;
    char* arguments[] = {program.data(), option.data(), nullptr};
    pid_t child = -1;
    const Steady::time_point start = Steady::now();
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(report[1]);
    char line[256] = {};
    size_t got = 0;
    while (spawned == 0 && got < sizeof line - 1 && std::memchr(line, '\n', got) == nullptr) {
      const ssize_t n = read(report[0], line + got, sizeof line - 1 - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
    close(report[0]);
    int status = 0;
    if (spawned == 0) waitpid(child, &status, 0);
    double applicationMs = 0, windowMs = 0, paintedMs = 0;
    int width = 0, height = 0;
    if (spawned != 0 || std::sscanf(line, "painted %lf %lf %lf %dx%d", &applicationMs, &windowMs, &paintedMs,
                                    &width, &height) != 5) {
      state.SkipWithError(("no report of a first paint from " + program + " " + option).c_str());
      return;
    }
    if (width != kClientWidth || height != kClientHeight) {
      state.SkipWithError(("the window is " + std::to_string(width) + "x" + std::to_string(height)).c_str());
      return;
    }
    state.SetIterationTime(seconds);
    state.counters["in_main_app_ms"] = applicationMs;
    state.counters["in_main_window_ms"] = windowMs;
    state.counters["in_main_painted_ms"] = paintedMs;
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--window=form") == 0) return StartOnce(argc, argv, Window::kMarkwise);
    if (std::strcmp(argv[i], "--window=bare") == 0) return StartOnce(argc, argv, Window::kBare);
    if (std::strcmp(argv[i], "--window=text") == 0) return StartOnce(argc, argv, Window::kBareWithText);
  }
  bench::RunFolder folder;
  if (!folder.Made() || !folder.CopySettings(MARKWISE_SAMPLE_SETTINGS)) {
    std::fprintf(stderr, "cannot make a run folder with the settings of %s\n", MARKWISE_SAMPLE_SETTINGS);
    return 1;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // A runtime folder of the run's own, so that Qt does not complain of a missing one in every process.
  const std::filesystem::path runtime = folder.Path() / "runtime";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const std::string program = ProgramPath();
  for (const char* window : {"form", "bare", "text"}) {
    benchmark::RegisterBenchmark((std::string("startup/") + window).c_str(), StartUp, program, window)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
  }
  return bench::RunAndReportRatios(
      argc, argv,
      {{"Markwise window to first paint / bare QWidget", "startup/form", "startup/bare", ""},
       {"Markwise window to first paint / bare QWidget with a label", "startup/form", "startup/text", ""}},
      15);
}
