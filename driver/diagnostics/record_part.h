// A part of the driver's one process-wide record, reached by the folder that
// declares it.
//
// The record is composed above every subsystem (frame), so a subsystem cannot
// name it; each keeps a pointer to its part instead, defined in its own folder
// (constant initialized) and bound by the record when it is built. The record
// is built by a constructor of the highest priority in frame/state.cpp, which
// runs before any other static initializer of the program or library and so
// before anything of the driver can run, and vexlink_core's link options keep
// that constructor in every program that links the driver; reset_state binds
// the parts again. So a part is never read unbound, and the read stays a
// plain load on the subsystems' hot paths (tests/frame/record_parts_test.cpp
// reads the parts from a program's own static initializer).
#pragma once

template <class T>
class RecordPart {
 public:
  T& get() const { return *part_; }
  void bind(T& part) { part_ = &part; }

 private:
  T* part_ = nullptr;
};
