// Motion sequences shared with the rest of the driver.
#pragma once

void go_manual();
void set_jog_speed(int forced);
void update_retract();
void update_probe_enable();
// Queues the controller's start-up programme (OperationState 1).
void start_controller();
// Queues the programme that follows the controller's restart notice.
void restart_programme();
// Watches the replies of the start-up for the controller's restart notice
// "SYS/M" and starts the restart programme once (set as the link's reply watch).
void watch_restart_notice(const char* reply);

// Sets the sequencer's handlers of the motion items (the driver's start).
void install_motion_steps();
