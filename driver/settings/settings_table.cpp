#include "driver/settings/settings.h"

namespace {

SettingRow* build_table() {
  Settings& s = cfg();
  static SettingRow table[] = {
      {"LockAcceleration", 15, &s.LockAcceleration, "TRUE", -1, 0, 1, 1},
      {"SpeedAndAccPerAxis", 15, &s.SpeedAndAccPerAxis, "TRUE", -1, 0, 1, 1},
      {"8BitController", 15, &s.EightBitController, "FALSE", -1, 0, 1, 1},
      {"MC550Recovery", 15, &s.MC550Recovery, "FALSE", -1, 0, 1, 1},
      {"Acceleration", 5, &s.Acceleration, "200", -1, 0, 1, 1},
      {"AnalogHead", 15, &s.AnalogHead, "FALSE", -1, 0, 1, 1},
      {"ARM2CompMode", 15, &s.ARM2CompMode, "FALSE", -1, 0, 1, 1},
      {"AxisX", 1, &s.AxisX, "0", -1, 0, 1, 1},
      {"AxisY", 1, &s.AxisY, "2", -1, 0, 1, 1},
      {"AxisZ", 1, &s.AxisZ, "4", -1, 0, 1, 1},
      {"BeepPause", 5, &s.BeepPause, "100", -1, 1, 1, 1},
      {"BufferedComm", 5, &s.BufferedComm, "0", -1, 0, 1, 1},
      {"CMM", 21, &s.CMM, "COM0 9600  N,8,1", -1, 0, 1, 1},
      {"CompensFileName", 21, &s.CompensFileName, "compens.dat", -1, 0, 1, 1},
      {"ControllerMode", 5, &s.ControllerMode, "1", -1, 0, 1, 1},
      {"DebugCMM", 1, &s.DebugCMM, "3", -1, 1, 1, 1},
      {"DebugCPU", 1, &s.DebugCPU, "3", -1, 1, 1, 1},
      {"DebugFile", 21, &s.DebugFile, "debug.txt", -1, 1, 1, 1},
      {"DebugFlush", 15, &s.DebugFlush, "TRUE", -1, 1, 1, 1},
      {"DebugLog", 15, &s.DebugLog, "FALSE", -1, 1, 1, 1},
      {"DebugLogReset", 15, &s.DebugLogReset, "FALSE", -1, 1, 1, 1},
      {"DebugPosReport", 1, &s.DebugPosReport, "0", -1, 1, 1, 1},
      {"DebugTitle", 21, &s.DebugTitle, "Interface", -1, 1, 1, 1},
      {"DebugWindow", 15, &s.DebugWindow, "FALSE", -1, 1, 1, 1},
      {"DSEHead", 15, &s.DSEHead, "FALSE", -1, 0, 1, 1},
      {"EnableCircularMoves", 15, &s.EnableCircularMoves, "FALSE", -1, 0, 1, 1},
      {"GPIBDelay", 5, &s.GPIBDelay, "0", -1, 0, 1, 1},
      {"HomingSpeed", 13, &s.HomingSpeed, "0.0", -1, 0, 1, 1},
      {"ignorePrismoErrors", 15, &s.ignorePrismoErrors, "FALSE", -1, 0, 1, 1},
      {"JogBoxKey1", 5, &s.JogBoxKey1, "0", -1, 0, 1, 1},
      {"JogBoxKey2", 5, &s.JogBoxKey2, "0", -1, 0, 1, 1},
      {"JogBoxKey3", 5, &s.JogBoxKey3, "0", -1, 0, 1, 1},
      {"JogBoxKey4", 5, &s.JogBoxKey4, "0", -1, 0, 1, 1},
      {"JogBoxKey5", 5, &s.JogBoxKey5, "0", -1, 0, 1, 1},
      {"JogBoxKey6", 5, &s.JogBoxKey6, "0", -1, 0, 1, 1},
      {"JogBoxKey7", 5, &s.JogBoxKey7, "0", -1, 0, 1, 1},
      {"JogBoxKey8", 5, &s.JogBoxKey8, "0", -1, 0, 1, 1},
      {"JogBoxKey9", 5, &s.JogBoxKey9, "0", -1, 0, 1, 1},
      {"JogBoxKey10", 5, &s.JogBoxKey10, "0", -1, 0, 1, 1},
      {"JogBoxKey11", 5, &s.JogBoxKey11, "0", -1, 0, 1, 1},
      {"JogBoxKey12", 5, &s.JogBoxKey12, "0", -1, 0, 1, 1},
      {"JogBoxKey13", 5, &s.JogBoxKey13, "0", -1, 0, 1, 1},
      {"JogBoxKey14", 5, &s.JogBoxKey14, "0", -1, 0, 1, 1},
      {"JogBoxKey15", 5, &s.JogBoxKey15, "0", -1, 0, 1, 1},
      {"JogBoxKey16", 5, &s.JogBoxKey16, "0", -1, 0, 1, 1},
      {"JogBoxKey17", 5, &s.JogBoxKey17, "0", -1, 0, 1, 1},
      {"JogBoxKey18", 5, &s.JogBoxKey18, "0", -1, 0, 1, 1},
      {"JogBoxKey19", 5, &s.JogBoxKey19, "0", -1, 0, 1, 1},
      {"JogBoxKey20", 5, &s.JogBoxKey20, "0", -1, 0, 1, 1},
      {"JogBoxKey21", 5, &s.JogBoxKey21, "0", -1, 0, 1, 1},
      {"JOGSpeed", 13, &s.JOGSpeed, "0.0", -1, 0, 1, 1},
      {"KeyBoardJogBox", 15, &s.KeyBoardJogBox, "FALSE", -1, 0, 1, 1},
      {"MappedJogKeys", 15, &s.MappedJogKeys, "FALSE", -1, 0, 1, 1},
      {"MaxDSERotationErr", 13, &s.MaxDSERotationErr, "2.0", -1, 0, 1, 1},
      {"MaxHitAttempts", 5, &s.MaxHitAttempts, "0", -1, 0, 1, 1},
      {"MaxSpeed", 13, &s.MaxSpeed, "413.0", -1, 0, 1, 1},
      {"MinRotabMove", 13, &s.MinRotabMove, "0.5", -1, 0, 1, 1},
      {"MoveFromHome?", 23, &s.MoveFromHome, "-1.0", -1, 0, 1, 1},
      {"NeedsDCCRetract", 15, &s.NeedsDCCRetract, "FALSE", -1, 0, 1, 1},
      {"PH9", 21, &s.PH9, "COM0 4800  N,8,1", -1, 0, 1, 1},
      {"PH9ManualMode", 1, &s.PH9ManualMode, "1", -1, 0, 1, 1},
      {"PreWaitendDelay", 13, &s.PreWaitendDelay, "0.0", -1, 0, 1, 1},
      {"RDSHead", 15, &s.RDSHead, "FALSE", -1, 0, 1, 1},
      {"RotabScale", 13, &s.RotabScale, "3600.0", -1, 0, 1, 1},
      {"RotabspeedMax", 13, &s.RotabspeedMax, "300", -1, 0, 1, 1},
      {"RotabspeedMin", 13, &s.RotabspeedMin, "1", -1, 0, 1, 1},
      {"RS232CMM", 5, &s.RS232CMM, "0", -1, 0, 1, 1},
      {"Scale?", 23, &s.Scale, "1.0", -1, 0, 1, 1},
      {"TCDepthClearance", 13, &s.TCDepthClearance, "75.0", -1, 0, 1, 1},
      {"TCIgnoreMountPointMove", 15, &s.TCIgnoreMountPointMove, "FALSE", -1, 0, 1, 1},
      {"TCLengthBackOutOfSlot", 13, &s.TCLengthBackOutOfSlot, "20.0", -1, 0, 1, 1},
      {"TCLengthClearance", 13, &s.TCLengthClearance, "-55.0", -1, 0, 1, 1},
      {"TCLengthInFrontOfSlot", 13, &s.TCLengthInFrontOfSlot, "90.0", -1, 0, 1, 1},
      {"TCProbeBalanceDelay", 13, &s.TCProbeBalanceDelay, "10.0", -1, 0, 1, 1},
      {"TCUsingCalibrationTool", 15, &s.TCUsingCalibrationTool, "TRUE", -1, 0, 1, 1},
      {"TCVerticalClearance", 13, &s.TCVerticalClearance, "7.0", -1, 0, 1, 1},
      {"TCVerticalDropToRealDropoff", 13, &s.TCVerticalDropToRealDropoff, "66.0", -1, 0, 1, 1},
      {"TCVerticalStroke", 13, &s.TCVerticalStroke, "10.0", -1, 0, 1, 1},
      {"TimeoutLimit", 5, &s.TimeoutLimit, "50", -1, 0, 1, 1},
      {"TimerUpdateInterval", 5, &s.TimerUpdateInterval, "50", -1, 0, 1, 1},
      {"tipOffset?", 23, &s.tipOffset, "0.0", -1, 0, 1, 1},
      {"ToolChangePreWait", 13, &s.ToolChangePreWait, "2.5", -1, 0, 1, 1},
      {"UDP_DoubleStatus", 15, &s.UDP_DoubleStatus, "TRUE", -1, 0, 1, 1},
      {"UseCmmForPH9", 15, &s.UseCmmForPH9, "FALSE", -1, 0, 1, 1},
      {"UseOldMotionCmd", 5, &s.UseOldMotionCmd, "0", -1, 0, 1, 1},
      {"UseOldRetractCommand", 15, &s.UseOldRetractCommand, "FALSE", -1, 0, 1, 1},
      {"UsePositionForVector", 15, &s.UsePositionForVector, "FALSE", -1, 0, 1, 1},
      {"useREFHomeCmd", 15, &s.useREFHomeCmd, "FALSE", -1, 0, 1, 1},
      {"UsingOldVortab32", 15, &s.UsingOldVortab32, "FALSE", -1, 0, 1, 1},
      {"vectorOffset", 5, &s.vectorOffset, "4", -1, 0, 1, 1},
      {"Version", 13, &s.Version, "0.0", -1, 1, 1, 1},
      {"VolCompMethod", 1, &s.VolCompMethod, "0", -1, 0, 1, 1},
      {"VolDebug", 15, &s.VolDebug, "FALSE", -1, 0, 1, 1},
      {"VolOffset?", 23, &s.VolOffset, "0.0", -1, 0, 1, 1},
      {"WaitEndInterval", 13, &s.WaitEndInterval, "0.5", -1, 0, 1, 1},
      {"WaitMoveTimeout", 13, &s.WaitMoveTimeout, "0.50", -1, 0, 1, 1},
      {"VortabMode", 5, &s.VortabMode, "1", -1, 0, 1, 1},
      {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0},
  };
  return table;
}

}  // namespace

// Built on first use: the library's attach code may read the settings before
// this file's static objects are constructed.
Settings& cfg() {
  static Settings settings;
  return settings;
}

SettingRow* settings_table() {
  static SettingRow* table = build_table();
  return table;
}
