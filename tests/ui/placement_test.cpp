// What every Qt program does about its surroundings: a private runtime
// directory, and windows side by side where no window manager places them.
#include "platform/ui/placement.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <optional>
#include <string>

namespace {

TEST(PlacementTest, APrivateRuntimeDirectoryWhenTheSessionHasNone) {
  const char* before = ::getenv("XDG_RUNTIME_DIR");
  std::optional<std::string> saved;
  if (before) saved = before;
  ::unsetenv("XDG_RUNTIME_DIR");
  vex::ui::prepare_runtime_dir();
  const char* made = ::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(made, nullptr);
  const std::string dir = made;
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // Qt refuses, and warns about, any other
  EXPECT_EQ(st.st_uid, ::getuid());
  vex::ui::prepare_runtime_dir();  // once per process
  EXPECT_EQ(dir, ::getenv("XDG_RUNTIME_DIR"));
  // One the session gives is kept.
  ::setenv("XDG_RUNTIME_DIR", "/run/user/given", 1);
  vex::ui::prepare_runtime_dir();
  EXPECT_STREQ(::getenv("XDG_RUNTIME_DIR"), "/run/user/given");
  if (saved) {
    ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

// The offscreen platform frames no window: the second goes beside the
// first, the third, which no longer fits beside, below them.
TEST(PlacementTest, WindowsGoBesideEachOtherWithoutAWindowManager) {
  const QRect screen = QApplication::primaryScreen()->availableGeometry();
  const int w = screen.width() / 3, h = screen.height() / 3;
  QWidget first, second, third;
  for (QWidget* x : {&first, &second, &third}) x->resize(w, h);
  first.move(screen.topLeft());
  first.show();
  vex::ui::place_beside_others(&second);
  second.show();
  const QRect f = first.frameGeometry();
  EXPECT_EQ(second.pos(), QPoint(f.right() + 1 + 8, f.top()));
  third.resize(w + w / 2, h);
  vex::ui::place_beside_others(&third);
  EXPECT_EQ(third.pos(), QPoint(f.left(), f.bottom() + 1 + 8));
}

}  // namespace
