/*
 * Owns the single Settings object and the table that ties each setting's stored name, storage form
 * and default text to its variable. The first call of settings_table() builds the rows, which
 * takes the addresses of the members of the object behind cfg(). The store functions then walk the
 * rows up to the null name and write through those pointers, so a loaded value shows up at once
 * for whoever reads cfg(). The variables start out as zero or empty; the default texts reach them
 * only when settings_reset_defaults or LoadSettings goes through the table.
 */
#include "driver/settings/settings.h"

namespace {

// Each row's type must agree with the member it points to, because the pointer is untyped and the
// compiler cannot check it. Byte and flag rows point to an unsigned char, kSetInt to an int,
// kSetDouble to a double, kSetText to a std::string and kSetTriple to a Point3D. A kSetInt row on
// an unsigned char would overwrite the members next to it.
SettingRow* build_table() {
  // Going through cfg() constructs the object before its addresses are taken, and it stays in
  // place after this function returns, so the pointers remain valid.
  Settings& s = cfg();
  // Row order is the order of declaring, loading, saving and listing, and a new row must stand
  // before the closing one. Default texts pass through the same parsing as stored ones: a flag is
  // on only with upper-case "TRUE", and "MoveFromHome?" with "-1.0" sets X, Y and Z to -1. The
  // sixth column marks per-user rows: BeepPause, Version and the names beginning with Debug. The
  // stored name need not equal the member's, as "8BitController" shows, since no C++ name can
  // begin with a digit.
  static SettingRow table[] = {
      {"LockAcceleration", kSetByteFlag, &s.LockAcceleration, "TRUE", -1, 0, 1, 1},
      {"SpeedAndAccPerAxis", kSetByteFlag, &s.SpeedAndAccPerAxis, "TRUE", -1, 0, 1, 1},
      {"8BitController", kSetByteFlag, &s.EightBitController, "FALSE", -1, 0, 1, 1},
      {"MC550Recovery", kSetByteFlag, &s.MC550Recovery, "FALSE", -1, 0, 1, 1},
      {"Acceleration", kSetInt, &s.Acceleration, "200", -1, 0, 1, 1},
      {"AnalogHead", kSetByteFlag, &s.AnalogHead, "FALSE", -1, 0, 1, 1},
      {"ARM2CompMode", kSetByteFlag, &s.ARM2CompMode, "FALSE", -1, 0, 1, 1},
      {"AxisX", kSetByte, &s.AxisX, "0", -1, 0, 1, 1},
      {"AxisY", kSetByte, &s.AxisY, "2", -1, 0, 1, 1},
      {"AxisZ", kSetByte, &s.AxisZ, "4", -1, 0, 1, 1},
      {"BeepPause", kSetInt, &s.BeepPause, "100", -1, 1, 1, 1},
      {"BufferedComm", kSetInt, &s.BufferedComm, "0", -1, 0, 1, 1},
      {"CMM", kSetText, &s.CMM, "COM0 9600  N,8,1", -1, 0, 1, 1},
      {"CompensFileName", kSetText, &s.CompensFileName, "compens.dat", -1, 0, 1, 1},
      {"ControllerMode", kSetInt, &s.ControllerMode, "1", -1, 0, 1, 1},
      {"DebugCMM", kSetByte, &s.DebugCMM, "3", -1, 1, 1, 1},
      {"DebugCPU", kSetByte, &s.DebugCPU, "3", -1, 1, 1, 1},
      {"DebugFile", kSetText, &s.DebugFile, "debug.txt", -1, 1, 1, 1},
      {"DebugFlush", kSetByteFlag, &s.DebugFlush, "TRUE", -1, 1, 1, 1},
      {"DebugLog", kSetByteFlag, &s.DebugLog, "FALSE", -1, 1, 1, 1},
      {"DebugLogReset", kSetByteFlag, &s.DebugLogReset, "FALSE", -1, 1, 1, 1},
      {"DebugPosReport", kSetByte, &s.DebugPosReport, "0", -1, 1, 1, 1},
      {"DebugTitle", kSetText, &s.DebugTitle, "Interface", -1, 1, 1, 1},
      {"DebugWindow", kSetByteFlag, &s.DebugWindow, "FALSE", -1, 1, 1, 1},
      {"DSEHead", kSetByteFlag, &s.DSEHead, "FALSE", -1, 0, 1, 1},
      {"EnableCircularMoves", kSetByteFlag, &s.EnableCircularMoves, "FALSE", -1, 0, 1, 1},
      {"GPIBDelay", kSetInt, &s.GPIBDelay, "0", -1, 0, 1, 1},
      {"HomingSpeed", kSetDouble, &s.HomingSpeed, "0.0", -1, 0, 1, 1},
      {"ignorePrismoErrors", kSetByteFlag, &s.ignorePrismoErrors, "FALSE", -1, 0, 1, 1},
      {"JogBoxKey1", kSetInt, &s.JogBoxKey1, "0", -1, 0, 1, 1},
      {"JogBoxKey2", kSetInt, &s.JogBoxKey2, "0", -1, 0, 1, 1},
      {"JogBoxKey3", kSetInt, &s.JogBoxKey3, "0", -1, 0, 1, 1},
      {"JogBoxKey4", kSetInt, &s.JogBoxKey4, "0", -1, 0, 1, 1},
      {"JogBoxKey5", kSetInt, &s.JogBoxKey5, "0", -1, 0, 1, 1},
      {"JogBoxKey6", kSetInt, &s.JogBoxKey6, "0", -1, 0, 1, 1},
      {"JogBoxKey7", kSetInt, &s.JogBoxKey7, "0", -1, 0, 1, 1},
      {"JogBoxKey8", kSetInt, &s.JogBoxKey8, "0", -1, 0, 1, 1},
      {"JogBoxKey9", kSetInt, &s.JogBoxKey9, "0", -1, 0, 1, 1},
      {"JogBoxKey10", kSetInt, &s.JogBoxKey10, "0", -1, 0, 1, 1},
      {"JogBoxKey11", kSetInt, &s.JogBoxKey11, "0", -1, 0, 1, 1},
      {"JogBoxKey12", kSetInt, &s.JogBoxKey12, "0", -1, 0, 1, 1},
      {"JogBoxKey13", kSetInt, &s.JogBoxKey13, "0", -1, 0, 1, 1},
      {"JogBoxKey14", kSetInt, &s.JogBoxKey14, "0", -1, 0, 1, 1},
      {"JogBoxKey15", kSetInt, &s.JogBoxKey15, "0", -1, 0, 1, 1},
      {"JogBoxKey16", kSetInt, &s.JogBoxKey16, "0", -1, 0, 1, 1},
      {"JogBoxKey17", kSetInt, &s.JogBoxKey17, "0", -1, 0, 1, 1},
      {"JogBoxKey18", kSetInt, &s.JogBoxKey18, "0", -1, 0, 1, 1},
      {"JogBoxKey19", kSetInt, &s.JogBoxKey19, "0", -1, 0, 1, 1},
      {"JogBoxKey20", kSetInt, &s.JogBoxKey20, "0", -1, 0, 1, 1},
      {"JogBoxKey21", kSetInt, &s.JogBoxKey21, "0", -1, 0, 1, 1},
      {"JOGSpeed", kSetDouble, &s.JOGSpeed, "0.0", -1, 0, 1, 1},
      {"KeyBoardJogBox", kSetByteFlag, &s.KeyBoardJogBox, "FALSE", -1, 0, 1, 1},
      {"MappedJogKeys", kSetByteFlag, &s.MappedJogKeys, "FALSE", -1, 0, 1, 1},
      {"MaxDSERotationErr", kSetDouble, &s.MaxDSERotationErr, "2.0", -1, 0, 1, 1},
      {"MaxHitAttempts", kSetInt, &s.MaxHitAttempts, "0", -1, 0, 1, 1},
      {"MaxSpeed", kSetDouble, &s.MaxSpeed, "413.0", -1, 0, 1, 1},
      {"MinRotabMove", kSetDouble, &s.MinRotabMove, "0.5", -1, 0, 1, 1},
      {"MoveFromHome?", kSetTriple, &s.MoveFromHome, "-1.0", -1, 0, 1, 1},
      {"NeedsDCCRetract", kSetByteFlag, &s.NeedsDCCRetract, "FALSE", -1, 0, 1, 1},
      {"PH9", kSetText, &s.PH9, "COM0 4800  N,8,1", -1, 0, 1, 1},
      {"PH9ManualMode", kSetByte, &s.PH9ManualMode, "1", -1, 0, 1, 1},
      {"PreWaitendDelay", kSetDouble, &s.PreWaitendDelay, "0.0", -1, 0, 1, 1},
      {"RDSHead", kSetByteFlag, &s.RDSHead, "FALSE", -1, 0, 1, 1},
      {"RotabScale", kSetDouble, &s.RotabScale, "3600.0", -1, 0, 1, 1},
      {"RotabspeedMax", kSetDouble, &s.RotabspeedMax, "300", -1, 0, 1, 1},
      {"RotabspeedMin", kSetDouble, &s.RotabspeedMin, "1", -1, 0, 1, 1},
      {"RS232CMM", kSetInt, &s.RS232CMM, "0", -1, 0, 1, 1},
      {"Scale?", kSetTriple, &s.Scale, "1.0", -1, 0, 1, 1},
      {"TCDepthClearance", kSetDouble, &s.TCDepthClearance, "75.0", -1, 0, 1, 1},
      {"TCIgnoreMountPointMove", kSetByteFlag, &s.TCIgnoreMountPointMove, "FALSE", -1, 0, 1, 1},
      {"TCLengthBackOutOfSlot", kSetDouble, &s.TCLengthBackOutOfSlot, "20.0", -1, 0, 1, 1},
      {"TCLengthClearance", kSetDouble, &s.TCLengthClearance, "-55.0", -1, 0, 1, 1},
      {"TCLengthInFrontOfSlot", kSetDouble, &s.TCLengthInFrontOfSlot, "90.0", -1, 0, 1, 1},
      {"TCProbeBalanceDelay", kSetDouble, &s.TCProbeBalanceDelay, "10.0", -1, 0, 1, 1},
      {"TCUsingCalibrationTool", kSetByteFlag, &s.TCUsingCalibrationTool, "TRUE", -1, 0, 1, 1},
      {"TCVerticalClearance", kSetDouble, &s.TCVerticalClearance, "7.0", -1, 0, 1, 1},
      {"TCVerticalDropToRealDropoff", kSetDouble, &s.TCVerticalDropToRealDropoff, "66.0", -1, 0, 1,
       1},
      {"TCVerticalStroke", kSetDouble, &s.TCVerticalStroke, "10.0", -1, 0, 1, 1},
      {"TimeoutLimit", kSetInt, &s.TimeoutLimit, "50", -1, 0, 1, 1},
      {"TimerUpdateInterval", kSetInt, &s.TimerUpdateInterval, "50", -1, 0, 1, 1},
      {"tipOffset?", kSetTriple, &s.tipOffset, "0.0", -1, 0, 1, 1},
      {"ToolChangePreWait", kSetDouble, &s.ToolChangePreWait, "2.5", -1, 0, 1, 1},
      {"UDP_DoubleStatus", kSetByteFlag, &s.UDP_DoubleStatus, "TRUE", -1, 0, 1, 1},
      {"UseCmmForPH9", kSetByteFlag, &s.UseCmmForPH9, "FALSE", -1, 0, 1, 1},
      {"UseOldMotionCmd", kSetInt, &s.UseOldMotionCmd, "0", -1, 0, 1, 1},
      {"UseOldRetractCommand", kSetByteFlag, &s.UseOldRetractCommand, "FALSE", -1, 0, 1, 1},
      {"UsePositionForVector", kSetByteFlag, &s.UsePositionForVector, "FALSE", -1, 0, 1, 1},
      {"useREFHomeCmd", kSetByteFlag, &s.useREFHomeCmd, "FALSE", -1, 0, 1, 1},
      {"UsingOldVortab32", kSetByteFlag, &s.UsingOldVortab32, "FALSE", -1, 0, 1, 1},
      {"vectorOffset", kSetInt, &s.vectorOffset, "4", -1, 0, 1, 1},
      {"Version", kSetDouble, &s.Version, "0.0", -1, 1, 1, 1},
      {"VolCompMethod", kSetByte, &s.VolCompMethod, "0", -1, 0, 1, 1},
      {"VolDebug", kSetByteFlag, &s.VolDebug, "FALSE", -1, 0, 1, 1},
      {"VolOffset?", kSetTriple, &s.VolOffset, "0.0", -1, 0, 1, 1},
      {"WaitEndInterval", kSetDouble, &s.WaitEndInterval, "0.5", -1, 0, 1, 1},
      {"WaitMoveTimeout", kSetDouble, &s.WaitMoveTimeout, "0.50", -1, 0, 1, 1},
      {"VortabMode", kSetInt, &s.VortabMode, "1", -1, 0, 1, 1},
      {nullptr, kSetNone, nullptr, nullptr, 0, 0, 0, 0},
  };
  // Only the address of the first row is returned, so the null name is the sole sign of where the
  // table ends.
  return table;
}

}  // namespace

// Built on first use: the library's attach code may read the settings before
// this file's static objects are constructed.
Settings& cfg() {
  // The language runs this initialisation once, even if several threads arrive together. Later
  // changes to the members are not guarded by any lock here.
  static Settings settings;
  return settings;
}

// Does not return null, and settings_reset_defaults relies on that: unlike the other loops over
// the table, it does not test the pointer.
SettingRow* settings_table() {
  // build_table runs once, on the first call, and calls cfg() while this variable is still being
  // initialised. cfg() must therefore not call settings_table() in turn, because re-entering the
  // initialisation of a static variable is undefined.
  static SettingRow* table = build_table();
  return table;
}
