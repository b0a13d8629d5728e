/* The floor of the idle comparison: the least a host can do for the driver's
 * idle exchanges on a pseudo-terminal. Every PERIOD ms it writes one request
 * byte (short status and position in turn, as the driver's poll cycle does)
 * and reads the reply line, sleeping in poll(2) in between.
 *
 * usage: bench_idle_floor DEVICE PERIOD_MS SECONDS */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static long long now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

/* Reads until a line feed or until 100 ms pass without one. */
static void read_line(int fd) {
  char buf[256];
  long long end = now_ms() + 100;
  for (;;) {
    int left = (int)(end - now_ms());
    struct pollfd p = {fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) return;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i)
      if (buf[i] == '\n') return;
  }
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: bench_idle_floor DEVICE PERIOD_MS SECONDS\n");
    return 2;
  }
  int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  struct termios tio;
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
  }
  int period = atoi(argv[2]);
  long long end = now_ms() + 1000LL * atoi(argv[3]);
  long long next = now_ms() + period;
  static const char requests[2] = {1, 3};
  for (int i = 0; now_ms() < end; ++i) {
    int wait = (int)(next - now_ms());
    if (wait > 0) poll(NULL, 0, wait);
    next += period;
    if (write(fd, &requests[i % 2], 1) != 1) return 1;
    read_line(fd);
  }
  close(fd);
  return 0;
}
