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

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vexlink-ui-pictures DIR\n");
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
