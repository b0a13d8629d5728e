/*
 * Brings the compensation tables from disk into memory. Each reader fetches a bounded number of
 * bytes through read_file(), hands them to a parser in errtab or grid, and passes the parser's
 * code and reason back to its caller. Reading the long form of COMPENS.DAT also pulls in
 * SyncValue.dat, whose values land in the same table. Progress goes to the debug log, except for
 * the method-11 table.
 */
#include "driver/compensation/comp_files.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "driver/diagnostics/log.h"
#include "driver/host_api/bounded_file.h"

namespace compfiles {

// An empty path fails silently. refused is set only for a path that is not a regular file, which
// is how ReadCompGrid() tells a refusal from a file that is just absent.
bool read_file(const std::string& path, std::size_t maxBytes, std::string* out,
               std::string* refused) {
  out->clear();
  if (path.empty()) return false;
  vex::files::Outcome read = vex::files::read_bounded(path, {maxBytes, 0, true}, out);
  if (read.status == vex::files::Status::NotRegular) {
    dlog("%s\n", read.why.c_str());
    if (refused) *refused = read.why;
  }
  return read.ok();
}

namespace {

int log_line(const char* format, ...) {
  CTerminal* terminal = HostDebugTerminal;
  // Checked again on each line, since the terminal may have stopped listening after logger()
  // handed this function out.
  if (!terminal || !terminal->listening()) return -1;
  va_list args;
  va_start(args, format);
  const int n = terminal->VPrintf(format, args);
  va_end(args);
  return n;
}

}  // namespace

errtab::Logger logger() {
  return log_listening() ? &log_line : nullptr;
}

std::string tutor_directory() {
  const char* dir = std::getenv("VEXLINK_DATA_DIR");
  return std::string(dir && *dir ? dir : "/usr/share/vexlink") + "/tutor";
}

}  // namespace compfiles

namespace {

// Large enough for any complete comp.dat in text (23 + 6 functions of 200
// samples, six of 180) with generous number widths.
constexpr std::size_t kMaxGridBytes = 4 << 20;

void read_sync(errtab::Table& t) {
  std::string bytes;
  if (!compfiles::read_file("SyncValue.dat", errtab::kSyncBytes, &bytes)) {
    t.syncValid = false;
    return;
  }
  std::string why;
  if (!errtab::parse_sync(bytes, t, &why)) {
    dlog("SyncValue.dat exists but was corrupted!\n");
    // The parser's reason is logged only for a file of full length; a shorter one gets just the
    // general line.
    if (bytes.size() >= errtab::kSyncBytes) dlog("SyncValue.dat: %s\n", why.c_str());
    return;
  }
  for (int k = 0; k < errtab::kLongRows; ++k) dlog("SyncValue at Data No. %d: %lf\n", k, t.sync[k]);
  dlog("SyncS2X:%lf mm\n", t.syncS2X);
  dlog("SyncX2C:%lf mm\n", t.syncX2C);
  dlog("SyncValue.dat OK\n");
}

}  // namespace

int ReadCompensationFile(const std::string& file, errtab::Table& out, std::string* why) {
  std::string bytes;
  if (!compfiles::read_file(file, 3 * errtab::kLongRecordBytes, &bytes)) return -1;
  errtab::ReadResult r = errtab::parse_compens(bytes, out);
  *why = r.why;
  if (r.code == errtab::kReadFailed) return r.code;
  if (out.longForm) {
    dlog("  COMPENS.DAT (251 max. for each component)");
    read_sync(out);
  } else {
    dlog("  COMPENS.DAT  \n");
  }
  // After a failure in record 1, the log shows axis 0 with its values, then the heading of axis 1
  // alone.
  const int last = r.code == errtab::kReadOk ? 2 : r.failedRecord;
  for (int a = 0; a <= last; ++a) {
    dlog("No. %d Axis \n", a);
    if (a == r.failedRecord) break;
    errtab::log_compens_record(out, a, compfiles::logger());
  }
  return r.code;
}

int VordaReadCompFile(const std::string& file, errtab::Table& out, std::string* why) {
  // Without this test, an empty name would make the second attempt open the tutor directory
  // itself.
  if (file.empty()) return -1;
  std::string bytes;
  const std::size_t size = 3 * errtab::kVordaRecordBytes;
  if (!compfiles::read_file(file, size, &bytes) &&
      !compfiles::read_file(compfiles::tutor_directory() + "/" + file, size, &bytes))
    return -1;
  errtab::ReadResult r = errtab::parse_vorda(bytes, out);
  *why = r.why;
  return r.code;
}

int ReadCompGrid(const std::string& file, grid::CompGrid& out, std::string* why) {
  out.fileName = file.empty() ? "comp.dat" : file;
  std::string bytes;
  std::string refused;
  // Asks for one byte over the limit, so an oversized file shows itself: 4194304 bytes pass, while
  // 4194305 are refused instead of being parsed as a cut-off grid.
  if (!compfiles::read_file(out.fileName, kMaxGridBytes + 1, &bytes, &refused)) {
    out.loaded = 0;
    if (refused.empty()) return 0;
    *why = refused;
    return -1;
  }
  if (bytes.size() > kMaxGridBytes) {
    *why = "larger than any complete grid";
    return -1;
  }
  grid::ParseResult r = grid::parse_comp_grid(bytes, out);
  if (!r.ok) {
    out.loaded = 0;
    *why = r.why;
    return -1;
  }
  return 1;
}
