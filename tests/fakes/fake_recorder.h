#pragma once
// What the fake libraries remember of the writes made through them, and how they fail on demand.
// Internal to the fakes; tests reach it through the libraries' control exports (fake_libraries.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace fakes {

struct WriteCall {
  int handle = 0;  // device handle, or 0 where there is none
  int extra = 0;   // the pipe (USB) or the wait in microseconds (network)
  std::string data;
};

class WriteRecorder {
 public:
  void Reset() {
    calls_.clear();
    log_.clear();
    failIndex_ = -1;
    failResult_ = 0;
  }

  // The write of that number (0 for the first) answers result instead of its length; -1: none.
  void FailAt(int index, int result) {
    failIndex_ = index;
    failResult_ = result;
  }

  // Records the call; the bytes kept are those the answer says were taken.
  int Write(int handle, int extra, const char* data, int length) {
    const int index = static_cast<int>(calls_.size());
    const int result = index == failIndex_ ? failResult_ : length;
    const int kept = result < 0 ? 0 : (result < length ? result : length);
    calls_.push_back({handle, extra, std::string(data, data + (data != nullptr ? kept : 0))});
    return result;
  }

  void Log(const std::string& entry) {
    if (!log_.empty()) log_ += ';';
    log_ += entry;
  }

  int Count() const { return static_cast<int>(calls_.size()); }
  const WriteCall* At(int index) const {
    return index >= 0 && index < Count() ? &calls_[static_cast<size_t>(index)] : nullptr;
  }
  // Copies the data of write index into buffer: the full length of that write, or -1 without one.
  int CopyData(int index, char* buffer, int size) const {
    const WriteCall* call = At(index);
    if (call == nullptr) return -1;
    if (buffer != nullptr && size > 0)
      std::memcpy(buffer, call->data.data(), std::min<size_t>(call->data.size(), static_cast<size_t>(size)));
    return static_cast<int>(call->data.size());
  }
  // The call log, zero-terminated and cut to size: the full length.
  int CopyLog(char* buffer, int size) const {
    if (buffer != nullptr && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", log_.c_str());
    return static_cast<int>(log_.size());
  }

 private:
  std::vector<WriteCall> calls_;
  std::string log_;
  int failIndex_ = -1;
  int failResult_ = 0;
};

}  // namespace fakes
