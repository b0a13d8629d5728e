// The driver's settings: one variable per setting, and the table that
// declares, loads, saves and lists them. A name ending in "?" stands for three
// keys ending in "X", "Y" and "Z".
#pragma once

#include <string>

#include "driver/host_api/point3d.h"

// Storage forms of a setting's variable. A fixed underlying type, so that a
// table row may carry a number the listing does not know (it says so).
enum SettingType : int {
  kSetNone = 0,  // the row that ends the table
  kSetByte = 1,
  kSetShort = 3,
  kSetInt = 5,
  kSetUShort = 7,
  kSetUInt = 9,
  kSetFloat = 11,
  kSetDouble = 13,
  kSetByteFlag = 15,
  kSetIntFlag = 17,
  kSetCharBuffer = 19,
  kSetText = 21,
  kSetTriple = 23,
  kSetChar = 25,
};

struct SettingRow {
  const char* name;  // null ends the table
  SettingType type;
  void* variable;
  const char* defaultText;
  int limit;
  unsigned char perUser;
  unsigned char flag2, flag3;
};

// The controller variants that the setting ControllerMode selects, named
// after what sets them apart in the driver.
enum ControllerModeValue : int {
  kModeStandard = 1,
  kModeRecoveryG60 = 2,      // "G60" in the error recovery
  kModeParallelPoll = 3,     // parallel poll after status writes, its own programmes
  kModeProbeDeflection = 4,  // positions carry the deflection; no "D17" position output
};

struct Settings {
  unsigned char LockAcceleration{};
  unsigned char SpeedAndAccPerAxis{};
  unsigned char EightBitController{};
  unsigned char MC550Recovery{};
  int Acceleration{};
  unsigned char AnalogHead{};
  unsigned char ARM2CompMode{};
  unsigned char AxisX{};
  unsigned char AxisY{};
  unsigned char AxisZ{};
  int BeepPause{};
  int BufferedComm{};
  std::string CMM{};
  std::string CompensFileName{};
  int ControllerMode{};
  unsigned char DebugCMM{};
  unsigned char DebugCPU{};
  std::string DebugFile{};
  unsigned char DebugFlush{};
  unsigned char DebugLog{};
  unsigned char DebugLogReset{};
  unsigned char DebugPosReport{};
  std::string DebugTitle{};
  unsigned char DebugWindow{};
  unsigned char DSEHead{};
  unsigned char EnableCircularMoves{};
  int GPIBDelay{};
  double HomingSpeed{};
  unsigned char ignorePrismoErrors{};
  int JogBoxKey1{};
  int JogBoxKey2{};
  int JogBoxKey3{};
  int JogBoxKey4{};
  int JogBoxKey5{};
  int JogBoxKey6{};
  int JogBoxKey7{};
  int JogBoxKey8{};
  int JogBoxKey9{};
  int JogBoxKey10{};
  int JogBoxKey11{};
  int JogBoxKey12{};
  int JogBoxKey13{};
  int JogBoxKey14{};
  int JogBoxKey15{};
  int JogBoxKey16{};
  int JogBoxKey17{};
  int JogBoxKey18{};
  int JogBoxKey19{};
  int JogBoxKey20{};
  int JogBoxKey21{};
  double JOGSpeed{};
  unsigned char KeyBoardJogBox{};
  unsigned char MappedJogKeys{};
  double MaxDSERotationErr{};
  int MaxHitAttempts{};
  double MaxSpeed{};
  double MinRotabMove{};
  Point3D MoveFromHome{};
  unsigned char NeedsDCCRetract{};
  std::string PH9{};
  unsigned char PH9ManualMode{};
  double PreWaitendDelay{};
  unsigned char RDSHead{};
  double RotabScale{};
  double RotabspeedMax{};
  double RotabspeedMin{};
  int RS232CMM{};
  Point3D Scale{};
  double TCDepthClearance{};
  unsigned char TCIgnoreMountPointMove{};
  double TCLengthBackOutOfSlot{};
  double TCLengthClearance{};
  double TCLengthInFrontOfSlot{};
  double TCProbeBalanceDelay{};
  unsigned char TCUsingCalibrationTool{};
  double TCVerticalClearance{};
  double TCVerticalDropToRealDropoff{};
  double TCVerticalStroke{};
  int TimeoutLimit{};
  int TimerUpdateInterval{};
  Point3D tipOffset{};
  double ToolChangePreWait{};
  unsigned char UDP_DoubleStatus{};
  unsigned char UseCmmForPH9{};
  int UseOldMotionCmd{};
  unsigned char UseOldRetractCommand{};
  unsigned char UsePositionForVector{};
  unsigned char useREFHomeCmd{};
  unsigned char UsingOldVortab32{};
  int vectorOffset{};
  double Version{};
  unsigned char VolCompMethod{};
  unsigned char VolDebug{};
  Point3D VolOffset{};
  double WaitEndInterval{};
  double WaitMoveTimeout{};
  int VortabMode{};
};

// The variables, holding defaults until the first LoadSettings.
Settings& cfg();
// The table, in order, ended by a row with a null name.
SettingRow* settings_table();
// Sets every variable to its default text (tests, library attach).
void settings_reset_defaults();

// Store operations.
void DeclareSettings(SettingRow* table, const std::string& section);
int LoadSettings(int context, SettingRow* table, const std::string& section);
void SaveSettings(int context, SettingRow* table, const std::string& section);
void ListSettings(SettingRow* table, const std::string& section);
int SectionExists(const std::string& section);
int ValueExists(const std::string& section, const std::string& name);
void ResetSection(int context, SettingRow* table, const std::string& section);
// The section of the per-user rows: "USER_" + section, unless it already
// begins with "USER_".
std::string user_section(const std::string& section);
// direction 0 parses text into the five numbers; 1 formats them into text.
void ParseComSpec(std::string& text, int direction, int& port, int& baud, int& parity,
                  int& byteSize, int& stopBits);
