// The link's parts of the driver record, bound by the record (frame) when it is built.
#include "driver/link/link_state.h"

constinit RecordPart<LinkState> link_state_part;
constinit RecordPart<LinkPorts> link_ports_part;
