// A network library double with the four exports Markwise calls: every call logged, every write
// recorded with its wait, each answer chosen by the test. Built once whole and once without NetWrite
// (FAKE_NET_OMIT_NETWRITE).
#include <string>

#include "fake_recorder.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Answers {
  int open = 1;
  int close = 1;
  std::string printers;
  int printerCount = 0;
};

Answers answers;
fakes::WriteRecorder recorder;

}  // namespace

FAKE_EXPORT int NetWriteOpen(const char* address, int seconds) {
  recorder.Log("NetWriteOpen(" + std::string(address != nullptr ? address : "") + "," + std::to_string(seconds) + ")");
  return answers.open;
}
FAKE_EXPORT int NetWriteClose() {
  recorder.Log("NetWriteClose");
  return answers.close;
}
FAKE_EXPORT int NetGetPrinterIP(char* area) {
  recorder.Log("NetGetPrinterIP");
  // Like the real one, the text and its zero must fit the caller's 1024 bytes.
  answers.printers.copy(area, 1023);
  area[std::min<size_t>(answers.printers.size(), 1023)] = '\0';
  return answers.printerCount;
}
#ifndef FAKE_NET_OMIT_NETWRITE
FAKE_EXPORT int NetWrite(const char* data, unsigned int length, int microseconds) {
  recorder.Log("NetWrite(" + std::to_string(length) + "," + std::to_string(microseconds) + ")");
  return recorder.Write(0, microseconds, data, static_cast<int>(length));
}
#endif

// Control exports for the tests.
FAKE_EXPORT void FakeNetReset() {
  answers = Answers{};
  recorder.Reset();
}
FAKE_EXPORT void FakeNetSetOpenResult(int result) { answers.open = result; }
FAKE_EXPORT void FakeNetSetCloseResult(int result) { answers.close = result; }
// What NetGetPrinterIP writes ("192.168.1.5@192.168.1.9@") and returns.
FAKE_EXPORT void FakeNetSetPrinters(const char* text, int count) {
  answers.printers = text != nullptr ? text : "";
  answers.printerCount = count;
}
FAKE_EXPORT void FakeNetFailWrite(int index, int result) { recorder.FailAt(index, result); }
FAKE_EXPORT int FakeNetWriteCount() { return recorder.Count(); }
FAKE_EXPORT int FakeNetWriteWait(int index) {
  const fakes::WriteCall* call = recorder.At(index);
  return call != nullptr ? call->extra : -1;
}
FAKE_EXPORT int FakeNetWriteData(int index, char* buffer, int size) { return recorder.CopyData(index, buffer, size); }
FAKE_EXPORT int FakeNetCallLog(char* buffer, int size) { return recorder.CopyLog(buffer, size); }
