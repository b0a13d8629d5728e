// Numbers in the controller's commands and the queue's items, as printf's
// fixed notation writes them ("%W.Plf"), without printf's cost: these are
// formatted on every move and every wait of the queue.
#pragma once

#include <string>

// Appends v right-aligned in width characters with precision decimals,
// byte for byte what "%*.*lf" gives (infinities and NaNs included).
void append_fixed(std::string& out, double v, int width, int precision);
