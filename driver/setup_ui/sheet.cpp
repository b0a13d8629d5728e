// CTab: the setup property sheet, and the reader its compensation page uses.
#include <sys/stat.h>

#include "driver/frame/driver_state.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/host_strings.h"
#include "driver/settings/settings.h"
#include "driver/setup_ui/setup_ui.h"

namespace {
// One record of the short COMPENS.DAT form; a shorter file holds none.
constexpr long long kShortRecordBytes = 2512;
}  // namespace

CTab::CTab(CKLVinterface* iface, const std::string& section, CDVolComp::Reader reader)
    : iface_(iface) {
  auto comm = std::make_unique<CDComm>();
  comm_ = comm.get();
  pages_.push_back(std::move(comm));
  pages_.push_back(std::make_unique<CDAxis>());
  pages_.push_back(std::make_unique<CDDebug>(section));
  if (cfg().VolDebug) pages_.push_back(std::make_unique<CDVolComp>(iface, std::move(reader)));
}

std::string CTab::Caption() const {
  return HostLoadString(hoststr::kSetupTitle);
}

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
  if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size < kShortRecordBytes ? -2 : 1;
}
