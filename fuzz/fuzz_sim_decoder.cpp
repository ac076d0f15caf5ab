// The virtual printer's decoder on any byte stream. The first two input bytes choose where the rest is
// split; whole, split there, and byte by byte it must decode to the same events, and a decoder that has
// finished one stream decodes the next as a fresh one would.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "fuzz/check.h"
#include "platform/encoding.h"
#include "tools/printer-sim/decoder.h"

namespace {

using printersim::Decoder;
using printersim::Event;

std::vector<Event> DecodeInPieces(std::span<const uint8_t> stream, size_t split) {
  Decoder decoder;
  std::vector<Event> events;
  decoder.Feed(stream.first(split), events);
  decoder.Feed(stream.subspan(split), events);
  decoder.Finish(events);
  return events;
}

std::vector<Event> DecodeByteByByte(std::span<const uint8_t> stream) {
  Decoder decoder;
  std::vector<Event> events;
  for (size_t i = 0; i < stream.size(); ++i) decoder.Feed(stream.subspan(i, 1), events);
  decoder.Finish(events);
  return events;
}

void CheckEvent(const Event& event) {
  if (const auto* line = std::get_if<printersim::TextLine>(&event)) {
    FUZZ_CHECK(line->text.size() <= Decoder::kMaxLineBytes);
    FUZZ_CHECK(line->droppedBytes == 0 || line->text.size() == Decoder::kMaxLineBytes);
  } else if (const auto* unknown = std::get_if<printersim::UnknownBytes>(&event)) {
    FUZZ_CHECK(unknown->bytes.size() <= Decoder::kShownBytes);
    FUZZ_CHECK(unknown->total >= unknown->bytes.size());
    FUZZ_CHECK(!unknown->bytes.empty());
  } else if (const auto* incomplete = std::get_if<printersim::IncompleteCommand>(&event)) {
    FUZZ_CHECK(incomplete->bytes.size() <= Decoder::kShownBytes);
    FUZZ_CHECK(incomplete->total >= incomplete->bytes.size());
    FUZZ_CHECK(!incomplete->bytes.empty());
  }
  // The technician reads every event as a line of the log.
  const std::string described = printersim::Describe(event);
  FUZZ_CHECK(!described.empty());
  FUZZ_CHECK(platform::IsValidUtf8(described));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::span<const uint8_t> stream(data + 2, size - 2);
  const size_t split = (data[0] | (size_t{data[1]} << 8)) % (stream.size() + 1);

  Decoder decoder;
  std::vector<Event> whole;
  decoder.Feed(stream, whole);
  decoder.Finish(whole);
  for (const Event& event : whole) CheckEvent(event);

  FUZZ_CHECK(DecodeInPieces(stream, split) == whole);
  FUZZ_CHECK(DecodeByteByByte(stream) == whole);

  std::vector<Event> again;
  decoder.Feed(stream, again);
  decoder.Finish(again);
  FUZZ_CHECK(again == whole);
  return 0;
}
