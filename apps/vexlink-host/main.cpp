// vexlink-host: loads libvexlink.so as a host program does and plays the host.
#include <dlfcn.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string driver_path(const char* argv0) {
  std::string self(argv0);
  auto slash = self.rfind('/');
  std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
  return dir + "/../lib/libvexlink.so";
}

}  // namespace

int main(int, char** argv) {
  void* lib = dlopen(driver_path(argv[0]).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) lib = dlopen("libvexlink.so", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "vexlink-host: cannot load the driver: %s\n", dlerror());
    return 1;
  }
  auto add_entries = reinterpret_cast<void (*)()>(dlsym(lib, "driver_add_entries"));
  auto get_version = reinterpret_cast<wchar_t* (*)()>(dlsym(lib, "driver_get_version"));
  if (!add_entries || !get_version) {
    std::fprintf(stderr, "vexlink-host: driver entry points missing\n");
    return 1;
  }
  add_entries();
  std::printf("%ls\n", get_version());
  return 0;
}
