// vexlink-host --gui with Qt 6 Widgets.
#include <poll.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

#include "apps/hostlib/host.h"
#include "apps/hostlib/settings.h"
#include "apps/vexlink-host/gui.h"
#include "driver/host_api/host_services.h"
#include "driver/host_api/setup_sheet.h"
#include "driver/host_api/terminal.h"
#include "platform/host/event_loop.h"
#include "platform/ui/host_window.h"
#include "platform/ui/placement.h"
#include "platform/ui/qt_loop.h"
#include "platform/ui/setup_dialog.h"
#include "platform/ui/terminal_widget.h"

namespace vexhost {
namespace {

// The command the terminal window sends its owner (the host) on close.
constexpr int kTerminalClosed = 1;
// Handed to run_once between two looks at the input, the interrupt flag and the window.
constexpr int64_t kInputPollMs = 50;

// The timeout of 0 makes poll return at once, so the windows are not held up. An error (-1) also
// counts as ready, which leaves it to the reader to find out.
bool input_ready(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) != 0;  // readable, at its end or broken: read it
}

// Owns the application and its windows, and lends parts of itself to the driver through global
// hooks. The hooks are set in the constructor and taken back in the destructor.
class QtGui : public Gui {
 public:
  // QApplication keeps references to argc and argv, so both must outlive this object.
  QtGui(int& argc, char** argv, const GuiOptions& options)
      : app_(argc, argv), options_(options), terminal_(vex::host::terminal()) {
    HostSetupSheetView = &sheetView_;
    vex::host::set_message_box_handler([this](int id, const std::string& text, int style) {
      // An answer given on the command line (--answer) is taken as given.
      if (vex::host::has_message_box_answer(id)) return vex::host::message_box_answer(id);
      return vex::ui::ask_operator(&window_, text, style);
    });
    // Closing while a command runs stops the machine, as an interrupt does;
    // otherwise it ends the host as the end of the commands does.
    window_.setCloseAction([](vex::ui::HostMainWindow::CloseAction action) {
      // Other close actions need nothing here; the waiting loops see them through
      // window_.closed().
      if (action == vex::ui::HostMainWindow::CloseAction::StopMachine) Host::interrupted = 1;
    });
    window_.show();
  }

  ~QtGui() override {
    // Both hooks point into this object and must be gone before its members are destroyed.
    vex::host::set_message_box_handler({});
    HostSetupSheetView = nullptr;
  }

  // The actions keep references to api and objects.window, so both must stay alive as long as the
  // windows can call them.
  void attach(DriverApi& api, vex::host::DefaultHost& objects) override {
    window_.setSetupAction([&api] { api.setup_dialog(nullptr); });
    objects.window.on_command = [this](int command) {
      if (command == kTerminalClosed) terminal_.Hide();
    };
    HostWindow* owner = &objects.window;
    window_.setTerminalAction([this, owner] {
      // Read at each opening, so a changed title shows the next time.
      std::string title = setting_text("DebugTitle");
      if (title.empty()) title = "Terminal Window";
      terminal_.Show(title, 0, owner, kTerminalClosed);
    });
  }

  void on_event(const vex::host::Event& e, const vex::host::Event& driver) override {
    window_.onEvent(e, driver);
  }
  void on_line(const std::string& line) override { window_.addLine(line); }

  // Also returns on an interrupt or a closed window, so a return does not promise input.
  void wait_for_input(int fd) override {
    while (!Host::interrupted && !window_.closed() && !input_ready(fd))
      vex::loop::run_once(kInputPollMs);
  }

  void set_command_total(int total) override { window_.setCommandTotal(total); }

  void before_command(const Command& c) override { window_.commandStarted(c.name, c.args, c.text); }

  bool closed() const override { return window_.closed(); }

  void after_command(const Command& c) override {
    window_.commandFinished();
    if (options_.snapshotDir.empty()) return;
    QDir().mkpath(QString::fromStdString(options_.snapshotDir));
    char prefix[32];
    // Numbered from 01: a third command named "home" is saved as 03-home-host.png.
    std::snprintf(prefix, sizeof prefix, "%02d-", ++snapshots_);
    QString base = QString::fromStdString(options_.snapshotDir + "/" + prefix + c.name);
    // Lets pending repaints happen first, so the picture shows the state after the command.
    QApplication::processEvents();
    window_.grab().save(base + "-host.png");
    if (terminalWidget_.isVisible()) terminalWidget_.grab().save(base + "-terminal.png");
  }

  void finish() override {
    window_.commandsDone();
    if (options_.exitWhenDone) return;
    while (!window_.closed() && !Host::interrupted) vex::loop::run_once(kInputPollMs);
  }

 private:
  // Must stay the first member: widgets need a QApplication before they are built and until they
  // are destroyed, and members are destroyed in reverse order.
  QApplication app_;
  GuiOptions options_;
  CTerminal& terminal_;
  vex::ui::QtLoop loop_;
  vex::ui::QtSetupSheetView sheetView_;
  vex::ui::TerminalWidget terminalWidget_{vex::host::terminal()};
  vex::ui::HostMainWindow window_;
  int snapshots_ = 0;
};

}  // namespace

// Any one of the three variables is enough to go on; its value is not tested.
std::unique_ptr<Gui> start_gui(int& argc, char** argv, const GuiOptions& options,
                               std::string* why) {
  // Without a display QApplication would end the process; say what to do.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
      !std::getenv("QT_QPA_PLATFORM")) {
    if (why) *why = "--gui: no display (set DISPLAY, or QT_QPA_PLATFORM=offscreen)";
    return nullptr;
  }
  vex::ui::prepare_runtime_dir();
  return std::make_unique<QtGui>(argc, argv, options);
}

}  // namespace vexhost
