// Driver settings as the host reaches them: through the declarations the
// driver made to the store (driver_add_entries), never through the driver's
// own table, so the host stays independent of the driver's build.
#pragma once

#include <string>
#include <vector>

namespace vexhost {

// Writes NAME=VALUE into the section where the driver declared NAME. A triple
// (declared as NAMEX, NAMEY, NAMEZ) takes "NAME" or "NAME?" with one value
// for all three or three values "X,Y,Z"; its axes also stand alone. Flags
// take TRUE/FALSE (also 1/0, true/false, yes/no, on/off). Returns an error
// text, empty on success.
std::string apply_setting(const std::string& name, const std::string& value);

// The stored text of a declared setting, or its default; empty when the
// driver declared no such setting.
std::string setting_text(const std::string& name);

// Every declared setting with its section, value and whether it is stored.
struct SettingView {
  std::string section, name, value;
  bool stored = false;
};
std::vector<SettingView> declared_settings();

// Port number of a COM specification ("COM3 9600  N,8,1" gives 3); 0 when
// there is none.
int com_port(const std::string& spec);
// Where the settings put the controller, for messages: "the controller on
// COM1 (/dev/ttyS0)" or "the controller ZEISS0 on GPIB (back end prologix)".
std::string controller_place();

}  // namespace vexhost
