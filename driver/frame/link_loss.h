// The driver's side of a lost controller link.
#pragma once

// Sets the link's hooks: what ends the work under way when the line is
// lost, what is forgotten and dropped while it is down, what the replies do
// when it is back (the library attach and every reset).
void install_link_hooks();
