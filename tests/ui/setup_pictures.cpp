// Saves a picture of each page of the setup sheet (all four, with the
// compensation page shown) into the folder given: setup-<page>.png.
// Run on the offscreen platform by scripts/screenshots.
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <cstdio>
#include <string>

#include "driver/host_api/registry.h"
#include "driver/settings/settings.h"
#include "driver/setup_ui/setup_ui.h"
#include "platform/host/runtime.h"
#include "platform/ui/placement.h"
#include "platform/ui/setup_dialog.h"

namespace {

const char* kUsage =
    "usage: vexlink-ui-pictures DIR\n"
    "       vexlink-ui-pictures --version | --help\n"
    "Saves a picture of each page of the setup sheet as DIR/setup-PAGE.png (comm, axis,\n"
    "debug, volcomp), on Qt's offscreen platform. DIR is made when it is not there.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 2 && (first == "--help" || first == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && first == "--version") {
    std::printf("vexlink-ui-pictures %s\n", VEXLINK_VERSION);
    return 0;
  }
  // An option is never taken for the folder's name.
  if (argc != 2 || first.empty() || first[0] == '-') {
    if (argc == 2) std::fprintf(stderr, "vexlink-ui-pictures: unknown argument '%s'\n", argv[1]);
    std::fputs(kUsage, stderr);
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string dir = argv[1];
  QDir().mkpath(QString::fromStdString(dir));
  // Defaults only: a private store that is thrown away.
  const std::string store = dir + "/.setup-store";
  ::setenv("VEXLINK_CONFIG_DIR", store.c_str(), 1);
  RegReset();
  vex::host::DefaultHost& host = vex::host::install_default_host();
  vex::ui::prepare_runtime_dir();
  QApplication app(argc, argv);
  settings_reset_defaults();
  DeclareSettings(settings_table(), "ZEISS");
  cfg().VolDebug = 1;
  CTab sheet(&host.interface, "ZEISS");
  vex::ui::SetupDialog dialog(sheet);
  dialog.show();
  const char* names[] = {"comm", "axis", "debug", "volcomp"};
  for (int i = 0; i < dialog.tabs()->count() && i < 4; ++i) {
    dialog.tabs()->setCurrentIndex(i);
    QApplication::processEvents();
    QString path = QString::fromStdString(dir + "/setup-" + names[i] + ".png");
    if (!dialog.grab().save(path)) {
      std::fprintf(stderr, "cannot write %s\n", path.toStdString().c_str());
      return 1;
    }
  }
  QDir(QString::fromStdString(store)).removeRecursively();
  return 0;
}
