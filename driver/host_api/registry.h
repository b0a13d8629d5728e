// The registry library: the settings store (sections of named text values).
// Implemented by platform/registry over two INI files: the machine store and
// the user store; sections whose name begins with "USER_" live in the user
// store. Writes are atomic and serialised with a file lock.
#pragma once

#include <functional>
#include <string>

void RegAddSetting(const std::string& section, const std::string& name,
                   const std::string& defaultText, int declaredType, int limit, int perUser,
                   int flag2, int flag3);
// The stored text, or defaultText when there is none.
std::string RegGetString(const std::string& section, const std::string& name,
                         const std::string& defaultText);
// Non-zero on success; on failure the old store file stays whole.
int RegPutString(const std::string& section, const std::string& name, const std::string& text,
                 bool flag);
int RegHasKey(const std::string& section);
int RegHasValue(const std::string& section, const std::string& name);
int RegRemoveKey(const std::string& section);
void RegDumpToDebug();
int UserHasAdminRights();

// Linux additions.
// Where log lines of the store go (malformed lines, the dump). The host
// runtime points it at the debug terminal.
void RegSetDebugSink(std::function<void(const std::string& line)> sink);
// Paths of the two stores (from VEXLINK_CONFIG_DIR / XDG / /etc/vexlink).
std::string RegMachineStorePath();
std::string RegUserStorePath();
// Forgets cached state and re-reads the store locations from the environment.
void RegReset();
