#pragma once
// The network library's exports that Markwise calls, as it finds them by name at run time. The library
// is never linked, so its own header is not needed here; these are the types of its C exports.

extern "C" {

// Opens the raw print connection to address within seconds; non-zero in the lowest byte when it is up.
typedef int (*NetWriteOpenFn)(const char* address, int seconds);
// Closes the print connection; non-zero in the lowest byte when it was open and is closed.
typedef int (*NetWriteCloseFn)(void);
// Fills area (1024 bytes) with the addresses found, each followed by '@'; the count of answers.
typedef int (*NetGetPrinterIPFn)(char* area);
// Hands length bytes to the connection, waiting at most microseconds for room each time: the count
// handed over, -1 on failure (the connection is then closed), -2 for a bad argument.
typedef int (*NetWriteFn)(const char* data, unsigned int length, int microseconds);

}  // extern "C"
