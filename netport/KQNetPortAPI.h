#ifndef KQNETPORTAPI_H
#define KQNETPORTAPI_H
/*
 * KQNetPortAPI: the network port of a ticket printer. A raw print channel on TCP 9100, the status query on
 * TCP 4000, the identity query and printer discovery on UDP 3000, and the socket primitives beneath them.
 *
 * Loaded at run time by file name; the *_t types below are for looking the names up.
 *
 * Conventions of every function:
 * - A socket value is an int; -1 means "no socket". Only values that this library made and still holds are
 *   ever used: any other value fails the way a dead socket does, and the descriptor it may name is left alone.
 * - Addresses are IPv4 dotted-decimal texts, never null (an empty text is allowed); a text that does not
 *   parse stands for 255.255.255.255. Ports use their low 16 bits.
 * - Results: a byte count (0 or more) or 1 for success and 0 for failure; -1 a failure of the network or of
 *   the peer (time-out, refused, reset); -2 a bad argument. After a failing primitive the socket is closed.
 * - Library-wide state (the print channel and the kind of the socket made last) is unguarded: call from one
 *   thread at a time.
 * - Nothing is logged or shown, and nothing is allocated for the caller to free.
 */

#if defined(_WIN32)
#if defined(KQNETPORTAPI_BUILD)
#define KQNETPORTAPI_EXPORT __declspec(dllexport)
#else
#define KQNETPORTAPI_EXPORT __declspec(dllimport)
#endif
#else
#define KQNETPORTAPI_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Socket primitives. */

/* type 1 = stream (TCP), 2 = datagram (UDP); broadcast 0 or 1 (datagram only). The socket is bound to the first
 * free local port of 6000, 6200, ... 7800, or left unbound when all ten are taken.
 * Result: the socket; -2 bad argument; -1 failure. */
KQNETPORTAPI_EXPORT int CreatSocket(int type, int broadcast);

/* Connects a stream socket within the given whole seconds and leaves it blocking.
 * Result: 1 connected; 0 failure (the socket has been closed). */
KQNETPORTAPI_EXPORT int ConnectTo(int socket, const char* address, unsigned int port, int seconds);

/* Waits up to the given microseconds for room to send, then sends once: to the connected peer on a stream,
 * to address:port (or 255.255.255.255:port with broadcast on) when the socket made last is a datagram socket.
 * Result: bytes handed to the network (may be fewer than length); -1 failure; -2 bad argument. */
KQNETPORTAPI_EXPORT int SendComm(int socket, const char* address, unsigned int port, const char* data,
                                 unsigned int length, int microseconds);

/* Waits up to the given whole seconds for data, then reads once, at most size bytes, unterminated. A datagram
 * is taken from any sender. Result: bytes received (0: the stream's peer closed); -1 failure; -2 bad argument. */
KQNETPORTAPI_EXPORT int RecievComm(int socket, const char* address, unsigned int port, char* area,
                                   unsigned int size, int seconds);

/* Result: 1 closed, or the value was -1; 0 the close failed (also for a value that is no socket of ours). */
KQNETPORTAPI_EXPORT int CloseSocket(int socket);

/* The print channel: one connection per process to the printer's TCP port 9100. */

/* Result: 1 open; 0 failure. Does not close a channel that is already open. */
KQNETPORTAPI_EXPORT int NetWriteOpen(const char* address, int seconds);

/* Result: bytes handed to the network; -1 failure or no channel; -2 negative wait. On failure the channel is
 * closed. */
KQNETPORTAPI_EXPORT int NetWrite(const char* data, unsigned int length, int microseconds);

/* Result: 1 the channel was closed; 0 no channel was open or the close failed. */
KQNETPORTAPI_EXPORT int NetWriteClose(void);

/* Sends ESC v to TCP port 4000 and reads the first piece of the answer, at most size bytes, unterminated.
 * Result: bytes received (0 or more); -1 failure; -2 a negative time-out. */
KQNETPORTAPI_EXPORT int NetGetStatus(const char* address, char* area, unsigned int size, int connectSeconds,
                                     int receiveSeconds);

/* Asks UDP port 3000 who the printer is and waits up to 3 seconds for its answer (datagrams from other
 * addresses are ignored). Writes the manufacturer and serial number as zero-terminated texts; the areas must
 * hold the longest value the printer sends. Result: 1 success; 0 no answer or failure; -1 the answer lacks
 * "MFC:" or "SN:". */
KQNETPORTAPI_EXPORT int NetGetManufacturerInfo(const char* address, char* manufacturer, char* serial);

/* Broadcasts the identity query on every local IPv4 network and writes the answering printers' addresses
 * into area (1024 bytes) as "a.b.c.d@a.b.c.d@", zero-terminated; an address that would not fit is left out.
 * The area is not written when no address is found. Result: the number of answers received; -1 failure. */
KQNETPORTAPI_EXPORT int NetGetPrinterIP(char* area);

typedef int (*CreatSocket_t)(int type, int broadcast);
typedef int (*ConnectTo_t)(int socket, const char* address, unsigned int port, int seconds);
typedef int (*SendComm_t)(int socket, const char* address, unsigned int port, const char* data,
                          unsigned int length, int microseconds);
typedef int (*RecievComm_t)(int socket, const char* address, unsigned int port, char* area, unsigned int size,
                            int seconds);
typedef int (*CloseSocket_t)(int socket);
typedef int (*NetWriteOpen_t)(const char* address, int seconds);
typedef int (*NetWrite_t)(const char* data, unsigned int length, int microseconds);
typedef int (*NetWriteClose_t)(void);
typedef int (*NetGetStatus_t)(const char* address, char* area, unsigned int size, int connectSeconds,
                              int receiveSeconds);
typedef int (*NetGetManufacturerInfo_t)(const char* address, char* manufacturer, char* serial);
typedef int (*NetGetPrinterIP_t)(char* area);

#ifdef __cplusplus
}
#endif

#endif /* KQNETPORTAPI_H */
