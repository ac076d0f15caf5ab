// A USB printer library double: every call logged, every write recorded, and each answer chosen by the
// test. Built once whole and once without uRead (FAKE_USB_OMIT_ONE).
#include <string>

#include "fake_recorder.h"

// C linkage and default visibility let the loader find each export by its plain name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// These are the return values of OpenDevice*, SetUSBTimeouts and CloseDevice: handle 7, then 1 and
// 1, until a test changes them.
struct Answers {
  int open = 7;
  int timeouts = 1;
  int close = 1;
};

// This file-level state is shared by every export. Code under test and the control structs that
// load this same file see one copy.
Answers answers;
fakes::WriteRecorder recorder;

// The arguments are formatted as "(7,50,50)", and an empty list gives "()".
std::string Args(std::initializer_list<int> values) {
  std::string text = "(";
  for (int value : values) {
    // The text starts as "(", so a comma goes in only before the second and later values.
    if (text.size() > 1) text += ',';
    text += std::to_string(value);
  }
  text += ')';
  return text;
}

}  // namespace

FAKE_EXPORT int OpenDeviceByInternalID(int internalId) {
  recorder.Log("OpenDeviceByInternalID" + Args({internalId}));
  return answers.open;
}
FAKE_EXPORT int OpenDevice() {
  recorder.Log("OpenDevice");
  return answers.open;
}
#ifndef FAKE_USB_OMIT_ONE
FAKE_EXPORT int uRead(int device, int pipe, char*, int count) {
  recorder.Log("uRead" + Args({device, pipe, count}));
  // Nothing is written to the buffer, and 0 is always returned.
  return 0;
}
#endif
FAKE_EXPORT int CloseDevice(int device) {
  recorder.Log("CloseDevice" + Args({device}));
  return answers.close;
}
FAKE_EXPORT int SetUSBTimeouts(int device, int readTimeout, int writeTimeout) {
  recorder.Log("SetUSBTimeouts" + Args({device, readTimeout, writeTimeout}));
  return answers.timeouts;
}
FAKE_EXPORT int uWrite(int device, int pipe, const char* data, int count) {
  recorder.Log("uWrite" + Args({device, pipe, count}));
  // The result comes from the recorder, so FakeUsbFailWrite can make a chosen write fail.
  return recorder.Write(device, pipe, data, count);
}

// Control exports for the tests.
FAKE_EXPORT void FakeUsbReset() {
  answers = Answers{};
  recorder.Reset();
}
FAKE_EXPORT void FakeUsbSetOpenResult(int handle) { answers.open = handle; }
FAKE_EXPORT void FakeUsbSetTimeoutsResult(int result) { answers.timeouts = result; }
FAKE_EXPORT void FakeUsbSetCloseResult(int result) { answers.close = result; }
FAKE_EXPORT void FakeUsbFailWrite(int index, int result) { recorder.FailAt(index, result); }
FAKE_EXPORT int FakeUsbWriteCount() { return recorder.Count(); }
FAKE_EXPORT int FakeUsbWriteData(int index, char* buffer, int size) { return recorder.CopyData(index, buffer, size); }
FAKE_EXPORT int FakeUsbCallLog(char* buffer, int size) { return recorder.CopyLog(buffer, size); }
