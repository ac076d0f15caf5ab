#pragma once
// The shape of every transfer benchmark: each iteration writes its bytes and is timed until the drain at
// the far end has received the last of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drain.h"
#include "transport/transports.h"

namespace bench {

// write() sends `bytes` bytes and says whether it could; `what` names it in the error that ends the run.
template <typename Write>
void TimeTransfers(benchmark::State& state, Drain& drain, size_t bytes, const std::string& what, Write write) {
  for (auto _ : state) {
    const uint64_t total = drain.Received() + bytes;
    if (!write()) {
      state.SkipWithError((what + " failed").c_str());
      return;
    }
    if (!drain.WaitForTotal(total)) {
      state.SkipWithError("the far end did not receive every byte");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Hands content to writeBlock(data, length) in the blocks SendFile uses; false at the first that fails.
template <typename WriteBlock>
bool WriteInFileBlocks(const std::vector<char>& content, WriteBlock writeBlock) {
  const size_t block = transport::kFileBlockSize;
  for (size_t offset = 0; offset < content.size(); offset += block) {
    if (!writeBlock(content.data() + offset, std::min(block, content.size() - offset))) return false;
  }
  return true;
}

}  // namespace bench
