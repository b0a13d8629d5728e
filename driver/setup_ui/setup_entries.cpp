// The setup dialog's entry point. Until the dialog is in place it logs its
// entry line and returns.
#include "driver/frame/driver_exports.h"
#include "driver/frame/prologue.h"

extern "C" void driver_cmm_setup_dialog(CWinApp*) {
  entry_prologue("driver_cmm_setup_dialog", nullptr, nullptr);
}
