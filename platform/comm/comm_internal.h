// Internals of the communication library shared by its serial and GPIB parts:
// wire tracing, failure texts, waiting on outside peers, and the GPIB back-end
// interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vex::comm {

// Wire tracing: VEXLINK_TRACE containing "wire" writes every transfer, escaped,
// to stderr. The switch is read once (again after CommResetAll); when off a
// transfer costs one test of a cached flag.
bool trace_on();
void trace_reread();
void trace(const char* channel, const char* direction, std::string_view bytes);
// "D16S1\r\n\x01" style rendering of raw bytes.
std::string escape_bytes(std::string_view bytes);

// The reason of the last failing serial call, and of the last failing GPIB
// call ("" when none yet).
void set_last_error(std::string text);
const std::string& last_error();
void set_gpib_error(std::string text);
const std::string& gpib_error();

// "<what>: <strerror(errno)>".
std::string errno_text(const std::string& what);

// Waits until fd is readable or timeout_ms of clock time passed. Real clock:
// poll(2). Virtual clock: an outside peer (socket, adapter) is not part of
// virtual time, so it gets a short real grace to answer; when it stays
// silent, virtual time jumps by timeout_ms.
bool wait_peer(int fd, int64_t timeout_ms);

// Status words of one GPIB call.
struct GpibStatus {
  int sta = 0;
  int err = 0;
  int cnt = 0;
};

// iberr codes the back ends report.
constexpr int kEdvr = 0;   // system error / no driver
constexpr int kEarg = 4;   // bad argument or unknown unit
constexpr int kEabo = 6;   // time-out
constexpr int kEcap = 11;  // not supported by the interface

// One way to reach GPIB instruments, with NI-488 semantics: every call fills
// st; failures set the error bit 0x8000 and give a reason through
// set_last_error.
class GpibBackend {
 public:
  virtual ~GpibBackend() = default;
  virtual const char* name() const = 0;
  // A unit descriptor (>= 0), or -1 with the error bit.
  virtual int find(const std::string& device, GpibStatus& st) = 0;
  virtual void write(int unit, const char* bytes, long count, GpibStatus& st) = 0;
  virtual void read(int unit, char* buffer, long max, GpibStatus& st) = 0;
  virtual void clear(int unit, GpibStatus& st) = 0;
  virtual void parallel_poll(int unit, unsigned char* poll_byte, GpibStatus& st) = 0;
  virtual void serial_poll(int unit, unsigned char* status_byte, GpibStatus& st) = 0;
  virtual void wait(int unit, int mask, GpibStatus& st) = 0;
};

std::unique_ptr<GpibBackend> make_linux_gpib_backend();
std::unique_ptr<GpibBackend> make_prologix_backend();
std::unique_ptr<GpibBackend> make_sim_gpib_backend();
// Whether a simulated instrument set is plugged in.
bool sim_gpib_plugged();

// Serial side: drops every open connection (CommResetAll).
void close_all_serial();

}  // namespace vex::comm
