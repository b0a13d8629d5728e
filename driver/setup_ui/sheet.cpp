// CTab: the setup property sheet, and the reader its compensation page uses.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "driver/compensation/comp_files.h"
#include "driver/compensation/volcomp.h"
#include "driver/frame/driver_state.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/settings/settings.h"
#include "driver/setup_ui/setup_ui.h"

namespace {
// One record of the short COMPENS.DAT form; a shorter file holds none.
constexpr long long kShortRecordBytes = 2512;
}  // namespace

// The pages go in the order Comm, Axis, Debug and, with VolDebug on, VolComp. That order gives the
// indices used by Page() and Apply(). VolDebug is read once, here, so changing it later does not
// add or remove the page on this sheet.
CTab::CTab(CKLVinterface* iface, const std::string& section, CDVolComp::Reader reader)
    : iface_(iface) {
  auto comm = std::make_unique<CDComm>();
  // The plain pointer is taken before the move. Moving the unique_ptr hands over ownership but
  // leaves the page where it is, so comm_ stays valid as long as pages_ holds it.
  comm_ = comm.get();
  pages_.push_back(std::move(comm));
  pages_.push_back(std::make_unique<CDAxis>());
  pages_.push_back(std::make_unique<CDDebug>(section));
  if (cfg().VolDebug) pages_.push_back(std::make_unique<CDVolComp>(iface, std::move(reader)));
}

std::string CTab::Caption() const {
  return HostLoadString(hoststr::kSetupTitle);
}

// Applies the pages in order and stops at the first that refuses, returning its index with its
// message; -1 means that all accepted. There is no rollback: when the Axis page refuses, the
// result is 1 and the Comm page has already been applied.
int CTab::Apply(std::string& message) {
  for (size_t i = 0; i < pages_.size(); ++i) {
    message.clear();
    if (!pages_[i]->OnApply(message)) return static_cast<int>(i);
  }
  message.clear();
  return -1;
}

bool run_setup_sheet(CTab& sheet) {
  SetupSheetView* view = HostSetupSheetView;
  return view && view->RunModal(sheet);
}

// Whether the file can be opened and holds at least one complete record;
// the full COMPENS.DAT reader checks the records themselves.
int setup_compens_reader(const std::string& file) {
  struct stat st {};
  // An empty name, a failed stat and anything but a regular file, such as a directory, all give
  // -1. By size alone, 2511 bytes give -2 and 2512 give 1.
  if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size < kShortRecordBytes ? -2 : 1;
}

namespace {

SetupFileTest refused(const std::string& reason) {
  return {false, HostLoadString(hoststr::kCompensationUnavailable) + "\n" + reason};
}

SetupFileTest usable(const std::string& file) {
  return {true, file + ": read; the method can use it."};
}

SetupFileTest compens_test(const std::string& file) {
  std::string why;
  int r = setup_compens_reader(file);
  // The full reader runs only after the quick check has passed. It replaces r, so one test below
  // covers the failures of both steps. The table is scratch and is dropped on return.
  if (r >= 0) {
    auto table = std::make_unique<errtab::Table>();
    r = ReadCompensationFile(file, *table, &why);
  }
  if (r < 0) return {false, compens_failure_text(r, why)};
  return usable(file);
}

SetupFileTest library_test(const std::string& file) {
  NewVordaVolcomp probe;  // only for its library's name
  probe.usingOld = cfg().UsingOldVortab32;
  const char* name = probe.library_name();
  // RTLD_NOW resolves the library's symbols at once, so an unresolved function fails here rather
  // than at a first call. RTLD_LOCAL keeps its symbols from serving libraries loaded later.
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!library) return refused(std::string(name) + " cannot be loaded.");
  // Collects the absent entry points so that one message names them together. Each name brings its
  // own leading blank, as in "lacks InitCorrection CORRECTPT."
  std::string missing;
  for (const char* entry : {"InitCorrection", "SetCorrectionMode", "CORRECTPT"})
    if (!dlsym(library, entry)) missing += std::string(" ") + entry;
  dlclose(library);
  if (!missing.empty()) return refused(std::string(name) + " lacks" + missing + ".");
  std::FILE* f = file.empty() ? nullptr : std::fopen(file.c_str(), "rb");
  if (!f)
    return refused(std::string(name) + " is there, but " +
                   (file.empty() ? "no file is named" : file + " cannot be opened") + ".");
  std::fclose(f);
  return {true, std::string(name) + " and " + file +
                    " are there; the library reads the file when the driver starts."};
}

}  // namespace

// Methods 11, 13, 14 and 16 are tested by reading the file into a local table that is then
// dropped; method 12 only opens its file.
SetupFileTest setup_file_test(int method, const std::string& file) {
  std::string why;
  switch (method) {
    case 0:
      return {true, "Method 0 reads no file: positions pass uncompensated."};
    case 11: {
      auto table = std::make_unique<errtab::Table>();
      int r = VordaReadCompFile(file, *table, &why);
      if (r == errtab::kReadOk) return usable(file);
      return refused(vorda_read_failure(file, r, why));
    }
    case 12:
      return library_test(file);
    case 13:
    case 16:
      return compens_test(file);
    case 14: {
      auto grid = std::make_unique<grid::CompGrid>();
      // ReadCompGrid reports success as 1 and an unopened file as 0. Other results are passed on
      // as a failed read, so that the message fits the cause.
      int n = ReadCompGrid(file, *grid, &why);
      if (n == 1) return usable(file);
      return refused(
          compensation_read_failure(file, n == 0 ? errtab::kCannotOpen : errtab::kReadFailed, why));
    }
    default:
      return refused("VolCompMethod " + std::to_string(method) +
                     " is not a method of this driver.");
  }
}
