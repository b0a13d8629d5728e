// The host's string table: texts behind the string ids the driver shows
// (message boxes, status line, queue aborts, dialog labels).
#pragma once

#include <string>

namespace vex::host {

// The text of id, or null when the table has none.
const char* find_host_string(int id);

// The text of id, or "String <id>" when the table has none.
std::string host_string(int id);

}  // namespace vex::host
