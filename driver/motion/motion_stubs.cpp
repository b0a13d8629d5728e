// Placeholder bodies until the motion sequences land; delete as functions are implemented.
#include "driver/frame/driver_exports.h"
#include "driver/motion/motion.h"
void update_retract() {}
// queue_absolute_move calls this on every accepted move; with this body the call adds nothing to
// the queue.
void update_probe_enable() {}
// startup.cpp defines this function and restart_programme as well, so a program can link just one
// definition of each.
void start_controller() {}
void restart_programme() {}
extern "C" {
int driver_initialize() { return 0; }
void driver_close() {}
// The same holds here: moves.cpp defines this and driver_move_relative, and rotab.cpp defines
// driver_move_rotab.
void driver_move_absolute(CKLVinterface*, double*, CKLVtip_data*, double) {}
void driver_move_relative(CKLVinterface*, double*, CKLVtip_data*, double) {}
void driver_measure_point(CKLVinterface*, double*, double*, CKLVtip_data*, double, double, double,
                          double, double) {}
void driver_go_manual(CKLVinterface*) {}
void driver_manual_hit(CKLVinterface*, double*, double*, CKLVtip_data*) {}
void driver_begin_manual_scan(CKLVinterface*, double*, double*, CKLVtip_data*) {}
void driver_end_manual_scan() {}
void driver_begin_dcc_scan(CKLVinterface*, CKLVtip_data*) {}
void driver_circular_move(CKLVinterface*, double*, double*, int, CKLVtip_data*, double) {}
void driver_stop_probe() {}
void driver_move_rotab(CKLVinterface*, double, int, CKLVtip_data*, double) {}
}
