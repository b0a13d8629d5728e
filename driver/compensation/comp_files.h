// Opening and reading the compensation files: the thin file I/O around the
// pure readers, with the reader's log lines. Names are opened relative to
// the process's working directory.
#pragma once

#include <string>

#include "driver/compensation/comp_grid.h"
#include "driver/compensation/error_table.h"

namespace compfiles {

// Reads at most maxBytes of the file; false when it cannot be opened. A
// path that holds no regular file (a FIFO, a device, a directory) is refused
// without blocking: false with refused (when given) set to why.
bool read_file(const std::string& path, std::size_t maxBytes, std::string* out,
               std::string* refused = nullptr);

// Where the method-11 table is looked for when its name does not open:
// $VEXLINK_DATA_DIR/tutor, or /usr/share/vexlink/tutor without the variable.
std::string tutor_directory();

// The readers' and corrections' log lines through the debug terminal (an
// ordinary function, so it can be handed over as errtab::Logger); null when
// nothing listens, so the arithmetic skips its lines.
errtab::Logger logger();

}  // namespace compfiles

// COMPENS.DAT (and SyncValue.dat beside it, long form): 1 read, -1 cannot be
// opened, -2 truncated, -3 a record whose negative equals its start, -4
// unusable content. why receives the reason of -2 and -4.
int ReadCompensationFile(const std::string& file, errtab::Table& out, std::string* why);

// The method-11 table: 1, -1 empty name or cannot be opened (also not in the
// tutor directory), -2 truncated, -3, -4 as above. No log lines.
int VordaReadCompFile(const std::string& file, errtab::Table& out, std::string* why);

// comp.dat ("comp.dat" for an empty name): 1 read, 0 cannot be opened, -1
// refused (why says why).
int ReadCompGrid(const std::string& file, grid::CompGrid& out, std::string* why);
