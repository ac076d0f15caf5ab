#pragma once
// The printer's work over the network: the raw print channel on TCP 9100, the status query on TCP 4000 and
// the identity query on UDP 3000, built on the socket primitives.
#include <chrono>

namespace netport {

inline constexpr unsigned int kPrintPort = 9100;
inline constexpr unsigned int kStatusPort = 4000;
inline constexpr unsigned int kInfoPort = 3000;

inline constexpr char kStatusQuery[] = {0x1B, 0x76};  // ESC v
inline constexpr char kInfoQuery[] = {'B', 'G'};

int NetWriteOpen(const char* address, int seconds);
int NetWrite(const char* data, unsigned int length, int microseconds);
int NetWriteClose();
int NetGetStatus(const char* address, char* area, unsigned int size, int connectSeconds, int receiveSeconds);

inline constexpr std::chrono::milliseconds kInfoReplyWait = std::chrono::seconds(3);
// The identity query with its wait for the answer as a parameter; the export waits kInfoReplyWait.
int GetManufacturerInfo(const char* address, char* manufacturer, char* serial, std::chrono::milliseconds wait);
int NetGetManufacturerInfo(const char* address, char* manufacturer, char* serial);

}  // namespace netport
