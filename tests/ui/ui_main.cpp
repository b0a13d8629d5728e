// The views need one QApplication for the whole test run, on the offscreen
// platform unless another one is asked for.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "platform/ui/placement.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  vex::ui::prepare_runtime_dir();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
