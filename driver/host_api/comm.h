// The communication library (libvexcomm): GPIB units and serial connections.
//
// GPIB calls follow NI-488 semantics: every call updates the status words that
// GpibGetStatus/GpibGetError/GpibGetCount return (ibsta bits 0x8000 error,
// 0x4000 time-out, 0x1000 service request). The back end is chosen by the
// environment variable VEXLINK_GPIB or the store section "GPIB" (value
// "Backend"): "linux-gpib", "prologix" or "sim". With neither, it is "sim"
// when a simulated instrument set is plugged in, else "linux-gpib". The
// choice is made at the first GPIB call and kept until CommResetAll.
//   linux-gpib: libgpib.so.0 loaded at run time ($VEXLINK_LIBGPIB names
//     another file); without it every call fails with the error bit.
//   prologix: section "GPIB" values "Address"/"Port" (TCP, default port 1234)
//     or "Device" (serial adapter), or $VEXLINK_PROLOGIX ("host[:port]" or a
//     path); "ReadTimeout" in ms (default 3000); one value per device name
//     with its bus address ("ZEISS0" = "1"). No parallel poll (error bit).
//   sim: the in-process instruments of platform/comm/sim_devices.h.
// GpibLastError tells why the last failing call failed.
//
// VEXLINK_TRACE=wire writes every transfer, escaped, to stderr.
//
// Serial port n maps to a device: $VEXLINK_COM<n>, else entry <n> of the store
// section "Ports", else /dev/ttyS<n-1>. A device "sim:<name>" is the in-process
// peer registered under that name (platform/comm/sim_devices.h).
//
// All calls are made on the host's event-loop thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct HostWindow;

// Status bits.
constexpr int kIbstaErr = 0x8000;
constexpr int kIbstaTimo = 0x4000;
constexpr int kIbstaEnd = 0x2000;
constexpr int kIbstaSrqi = 0x1000;
constexpr int kIbstaCmpl = 0x0100;

// Notification flag passed to the window's on_comm: data is waiting.
constexpr long kCommEventDataWaiting = 0x0001;
// Set in the same notification: it reports a receive event (the PH9 handler
// tests this bit before it asks CommGetEvent).
constexpr long kCommEventNotify = 0x0004;

// Line check handed to CommCreateConnection for buffered mode.
using CommLineCheck = int (*)(char* line, int& length);

struct CommConnectionImpl;

// One serial port. The driver fills the framing members after creation and
// before CommOpenConnection.
struct CommConnection {
  int baudRate = 9600;
  uint8_t byteSize = 8;
  uint8_t reserved = 0;
  uint8_t parityCode = 0;    // 0 N, 1 O, 2 E, 3 M, 4 S
  uint8_t stopBitsCode = 0;  // 0 one, 1 one and a half, 2 two
  unsigned portId = 0;       // what HandleCommNotification receives
  uint8_t flags = 0;         // bit 0: open
  CommConnectionImpl* impl = nullptr;
};

// GPIB.
int GpibFindDevice(const char* name);  // unit descriptor, or -1 with the error bit
int GpibWrite(int unit, const char* bytes, long count);
int GpibRead(int unit, char* buffer, long max);
int GpibClear(int unit);
int GpibParallelPoll(int unit, unsigned char* pollByte);
int GpibSerialPoll(int unit, unsigned char* statusByte);
int GpibWait(int unit, int mask);
int GpibGetStatus();
int GpibGetError();
int GpibGetCount();

// Serial. buffered non-zero: the library keeps validated lines (lineCheck,
// lineEnd) and CommReadBuffered serves them.
CommConnection* CommCreateConnection(HostWindow* window, int port, int unbuffered, int buffered,
                                     int bufferSize, CommLineCheck lineCheck, char lineEnd,
                                     int reserved);
unsigned short CommOpenConnection(HostWindow* window, CommConnection* connection, void* reserved);
int CommWriteBytes(CommConnection* connection, const char* bytes, int count);
int CommWriteText(CommConnection* connection, const std::string& text);
int CommReadBlock(CommConnection* connection, char* buffer, int max);     // 0: nothing waiting
int CommReadBuffered(CommConnection* connection, char* buffer, int max);  // from validated lines
// Up to and including the first lineEnd waiting, at most max bytes, from the
// queue the connection serves (validated lines when buffered); 0: nothing
// waiting. A line that has not fully arrived yet comes in parts.
int CommReadLine(CommConnection* connection, char* buffer, int max, char lineEnd);
int CommGetEvent(HostWindow* window, CommConnection* connection);  // 1: data waiting
void CommCloseConnection(CommConnection* connection);

// Linux additions: the device path a port number maps to, and a reset (tests).
std::string CommPortDevice(int port);
void CommResetAll();

// Waits (on the platform clock) until data waits for the reader: lines from
// the buffer of validated lines in buffered mode, else any byte. Returns 1
// when data waits, 0 after timeoutMs or when the port has failed.
int CommWaitData(CommConnection* connection, int timeoutMs);
// Bytes ready for the reader now (fetches what the device has).
int CommBytesWaiting(CommConnection* connection);
// Non-zero once the port failed (peer gone, unplugged, I/O error); writes
// and reads then fail until the port is closed and created again.
int CommFault(const CommConnection* connection);
std::string CommFaultText(const CommConnection* connection);
// Why the last failing call (create, open, write, GPIB) failed.
std::string CommLastError();
std::string GpibLastError();
// The GPIB back end in use ("linux-gpib", "prologix", "sim"), choosing it now
// when none is chosen yet.
std::string GpibBackendName();
// Bytes as the wire trace shows them: \r \n \t \\ and \xHH for other
// control bytes and bytes above 0x7e.
std::string CommEscapeBytes(std::string_view bytes);
