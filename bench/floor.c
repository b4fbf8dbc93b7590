/* qwbench_floor CHUNKS: the least a program can do for the benchmark's
 * workload, as the floor the editor's CPU time is compared with. It puts
 * the tty in raw mode, writes the first chunk (the editor's first frame),
 * then for every key it reads writes the next chunk (the bytes the editor
 * wrote for that key), and on Esc writes the last chunk (the editor's way
 * out), puts the tty back and ends. No terminfo, no screen, no state: a
 * read and a write a key.
 *
 * CHUNKS holds the chunks one after another, each a 4-byte little-endian
 * length and its bytes, as the whole-program benchmark recorded them from
 * the editor in the same run. Linked statically, so that no dynamic loader
 * runs at its start either. */
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

static char data[1 << 20];

struct chunk {
  const char* p;
  uint32_t n;
};
static struct chunk chunks[8192];

static void put(const struct chunk* c) {
  const char* p = c->p;
  uint32_t n = c->n;
  while (n > 0) {
    ssize_t w = write(1, p, n);
    if (w <= 0) _exit(1);
    p += w;
    n -= (uint32_t)w;
  }
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 2;
  ssize_t len = 0, r;
  while ((r = read(fd, data + len, sizeof data - (size_t)len)) > 0) len += r;
  close(fd);
  int count = 0;
  for (ssize_t at = 0; at + 4 <= len && count < (int)(sizeof chunks / sizeof chunks[0]);) {
    uint32_t n;
    memcpy(&n, data + at, 4);
    at += 4;
    if (n > (uint32_t)(len - at)) return 2;
    chunks[count].p = data + at;
    chunks[count].n = n;
    ++count;
    at += n;
  }
  if (count < 2) return 2;

  struct termios saved, raw;
  if (tcgetattr(0, &saved) != 0 || !isatty(1)) return 2;
  raw = saved;
  raw.c_iflag &=
      ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~(tcflag_t)OPOST;
  raw.c_cflag &= ~(tcflag_t)(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(0, TCSADRAIN, &raw);
  struct winsize ws;
  if (ioctl(1, TIOCGWINSZ, &ws) != 0) return 2;

  put(&chunks[0]);
  int next = 1;
  char buf[4096];
  for (;;) {
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) break;
    if (buf[0] == 0x1b && n == 1) break;
    if (buf[0] == 0x1b) continue; /* an answer to a query */
    /* One chunk a key; past the recorded keys, the last key's again. */
    put(&chunks[next]);
    if (next < count - 2) ++next;
  }
  put(&chunks[count - 1]);
  tcsetattr(0, TCSAFLUSH, &saved);
  return 0;
}
