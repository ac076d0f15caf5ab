/*
 * Checks the text of an offset edit against its bound and turns a failed verdict into the box and
 * log texts.
 */
#include "app/offsets.h"

#include "app/text_to_int.h"

namespace markwise {

OffsetVerdict CheckOffset(std::string_view text, int32_t upperBound) {
  // The checks run in order: empty first, then digits, then the bound, and the first failure
  // decides the verdict.
  if (text.empty()) return OffsetVerdict::Empty;
  for (const char c : text)
    if (c < '0' || c > '9') return OffsetVerdict::NotDigits;
  // With a bound of 500, "500" is Accepted and "600" is AboveBound.
  return TextToInt(text) > upperBound ? OffsetVerdict::AboveBound : OffsetVerdict::Accepted;
}

OffsetReport ReportFor(OffsetVerdict verdict, const std::string* profileText) {
  switch (verdict) {
    case OffsetVerdict::Accepted:
      return {};
    case OffsetVerdict::Empty:
      // Only the empty case gives the box a different text from the log.
      return {"输入数据不能为空，请重新输入!", "输入数据有误，请重新输入!"};
    case OffsetVerdict::NotDigits:
      return {"输入数据有误，请重新输入!", "输入数据有误，请重新输入!"};
    case OffsetVerdict::AboveBound:
      break;
  }
  // With a profile text of "120", the message asks for a value from 0 to 120; without one it
  // quotes the fixed 500 of kAfterMarkLimit.
  const std::string range = profileText ? "请输入0-" + *profileText + "范围内的值!" : "请输入0-500范围内的值";
  return {range, range};
}

}  // namespace markwise
