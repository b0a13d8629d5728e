// A part of the driver's one process-wide record, reached by the folder that
// declares it.
//
// The record is composed above every subsystem (frame), so a subsystem cannot
// name it; each keeps a pointer to its part instead, defined in its own folder
// and bound by the record when it is built. The record is built by a
// constructor of the highest priority, before any other static initializer
// and before the library's attach, and the build keeps that constructor in
// every program that links the driver (vexlink_core's link options); reset_state
// binds the parts again. A part read before that stops the process with a
// message rather than following a null pointer.
#pragma once

[[noreturn]] void record_part_unbound(const char* part);

template <class T>
class RecordPart {
 public:
  explicit constexpr RecordPart(const char* name) : name_(name) {}

  // The part; inline, since it sits on every path of its subsystem.
  T& get() const { return part_ ? *part_ : unbound(); }
  void bind(T& part) { part_ = &part; }

 private:
  [[noreturn]] T& unbound() const { record_part_unbound(name_); }

  T* part_ = nullptr;
  const char* name_;
};
