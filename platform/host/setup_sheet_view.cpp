// The host's setup sheet view: installed by a host with a user interface.
#include "driver/host_api/setup_sheet.h"

SetupSheetView* HostSetupSheetView = nullptr;
