/* libvexlink.so is linked from the whole of vexlink_core; a shared library
   target needs one source of its own. */
