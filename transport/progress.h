#pragma once
// The progress bar that SendFile drives, without knowing what shows it.

namespace transport {

class Progress {
 public:
  virtual ~Progress() = default;
  virtual void SetRange(int minimum, int maximum) = 0;
  // One unit further.
  virtual void Advance() = 0;
  virtual void SetPosition(int position) = 0;
};

// For callers that show no progress.
class NoProgress final : public Progress {
 public:
  void SetRange(int, int) override {}
  void Advance() override {}
  void SetPosition(int) override {}
};

}  // namespace transport
