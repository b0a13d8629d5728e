// Additions of the settings store beyond the driver's registry interface
// (driver/host_api/registry.h): the declared settings, for host programs that
// list them, and a fault hook that lets tests stop a write half-way.
//
// Store files. Without VEXLINK_CONFIG_DIR the machine store is
// /etc/vexlink/registry.ini and the user store is
// $XDG_CONFIG_HOME/vexlink/registry.ini ($XDG_CONFIG_HOME defaults to
// ~/.config; a relative value is ignored). With VEXLINK_CONFIG_DIR=DIR both
// live in DIR, as DIR/machine.ini and DIR/user.ini. Sections whose name begins
// with "USER_" live in the user store, all others in the machine store.
// VEXLINK_MACHINE_STORE_READONLY=1 treats the machine store as not writable,
// whatever the file permissions say (root ignores them). Otherwise
// UserHasAdminRights is whether the machine store's directory (its nearest
// existing ancestor while it does not exist) and the file, if present, are
// writable: a write replaces the file through its directory.
//
// File format: INI, one "name=value" per line under "[section]". Names,
// values and section names that would not survive the INI syntax (leading or
// trailing blanks, ';', '=', ':', '[', ']', a leading '"', control characters)
// are written in double quotes with backslash escapes (\\, \", \xHH). A line
// the parser cannot take (no '=', unterminated section, bad quoting, longer
// than the parser's line buffer) is skipped with a line to the debug sink;
// a value whose line would be too long is refused by RegPutString.
//
// A store file is opened without blocking and must be a regular file (or a
// link to one). Anything else there (a directory, a FIFO, a device) is said
// once on standard error and to the debug sink; the store then reads as empty
// and writes to it fail, leaving what stands there untouched.
//
// Writes take an exclusive flock on "<store>.lock", re-read the store, apply
// the change, write "<store>.tmp.XXXXXX" in the same directory, fsync it,
// rename it over the store and fsync the directory.
#pragma once

#include <string>
#include <vector>

// What RegAddSetting recorded, in order of first declaration.
struct RegDeclaration {
  std::string section;
  std::string name;
  std::string defaultText;
  int declaredType = 0;
  int limit = 0;
  int perUser = 0;
  int flag2 = 0;
  int flag3 = 0;
};
std::vector<RegDeclaration> RegDeclaredSettings();

// Called at fixed points of every store write with the stage name:
// "temp-synced" once the temporary file is complete and synced, just before
// it is renamed over the store. Null removes the hook.
using RegFaultHook = void (*)(const char* stage);
void RegSetFaultHook(RegFaultHook hook);

// Longest line (without its newline) the store writes; longer entries are
// refused, since the parser could not read them back.
constexpr int kRegMaxLineLength = 198;
// Longest section name (as written, quotes included) the parser keeps whole.
constexpr int kRegMaxSectionLength = 49;
