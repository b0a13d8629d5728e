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
