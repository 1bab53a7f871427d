/* The physical limit of console forwarding: a client that does the daemon exchange and nothing
 * else. It connects to 127.0.0.1:<port>, sends the Initialize line and the Ask of RunCommand,
 * then for each Stdout or Stderr Print record writes the record's text with one write(2) to
 * standard output or error, finding the text by scanning (no JSON tree, only the escapes
 * undone), and stops at the Response, exiting with its exit code.
 *
 *   vorn_copy_client <port> <task args...>
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static void die(const char* what) {
  perror(what);
  exit(2);
}

static void sendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0) die("send");
    p += k;
    n -= (size_t)k;
  }
}

static void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = write(fd, p, n);
    if (k < 0) die("write");
    p += k;
    n -= (size_t)k;
  }
}

/* Appends the JSON string form of s (the task words are plain; quotes and backslashes are
 * escaped anyway). */
static size_t putString(char* out, const char* s) {
  size_t n = 0;
  out[n++] = '"';
  for (; *s; ++s) {
    if (*s == '"' || *s == '\\') out[n++] = '\\';
    out[n++] = *s;
  }
  out[n++] = '"';
  return n;
}

/* Undoes the escapes of the JSON string text [p, end) in place; returns the new length. Only
 * the forms a JSON writer uses for text: \n \t \r \b \f \" \\ \/ and \u00XX. */
static size_t unescape(char* p, char* end) {
  char* w = memchr(p, '\\', (size_t)(end - p));
  if (!w) return (size_t)(end - p);
  char* r = w;
  while (r < end) {
    if (*r != '\\') {
      *w++ = *r++;
      continue;
    }
    char c = r[1];
    r += 2;
    switch (c) {
      case 'n':
        *w++ = '\n';
        break;
      case 't':
        *w++ = '\t';
        break;
      case 'r':
        *w++ = '\r';
        break;
      case 'b':
        *w++ = '\b';
        break;
      case 'f':
        *w++ = '\f';
        break;
      case 'u':
        *w++ = (char)strtol((char[]){r[0], r[1], r[2], r[3], 0}, NULL, 16);
        r += 4;
        break;
      default:
        *w++ = c;
        break;
    }
  }
  return (size_t)(w - p);
}

/* The end of the JSON string whose text starts at p: the unescaped quote. */
static char* stringEnd(char* p, char* end) {
  for (;;) {
    char* q = memchr(p, '"', (size_t)(end - p));
    if (!q) return NULL;
    size_t slashes = 0;
    while (q - slashes > p && q[-1 - (long)slashes] == '\\') ++slashes;
    if (slashes % 2 == 0) return q;
    p = q + 1;
  }
}

/* One line of the daemon; returns -1 to go on, else the exit code. */
static int handleLine(char* line, char* end) {
  static const char kOut[] = "{\"$type\":\"Stdout\",\"msg\":{\"$type\":\"Print\",\"s\":\"";
  static const char kErr[] = "{\"$type\":\"Stderr\",\"msg\":{\"$type\":\"Print\",\"s\":\"";
  static const char kResponse[] = "{\"$type\":\"Response\"";
  size_t n = (size_t)(end - line);
  int fd = 0;
  if (n > sizeof kOut - 1 && memcmp(line, kOut, sizeof kOut - 1) == 0) fd = 1;
  if (n > sizeof kErr - 1 && memcmp(line, kErr, sizeof kErr - 1) == 0) fd = 2;
  if (fd) {
    char* text = line + sizeof kOut - 1;
    char* close = stringEnd(text, end);
    if (!close) return -1;
    writeAll(fd, text, unescape(text, close));
    return -1;
  }
  if (n >= sizeof kResponse - 1 && memcmp(line, kResponse, sizeof kResponse - 1) == 0) {
    *end = 0;
    char* code = strstr(line, "\"exitCode\":");
    return code ? atoi(code + 11) : 1;
  }
  return -1;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: vorn_copy_client <port> <task args...>\n");
    return 2;
  }
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) die("socket");
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons((unsigned short)atoi(argv[1]));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0) die("connect");
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  size_t cap = 4096;
  for (int i = 2; i < argc; ++i) cap += 2 * strlen(argv[i]) + 3;
  char* init = malloc(cap);
  size_t n =
      (size_t)sprintf(init,
                      "{\"interactive\":false,\"clientPid\":%d,\"clientVornVersion\":\"1.4.0\","
                      "\"clientJavaVersion\":\"\",\"clientJvmOpts\":[],\"args\":[",
                      (int)getpid());
  for (int i = 2; i < argc; ++i) {
    if (i > 2) init[n++] = ',';
    n += putString(init + n, argv[i]);
  }
  n += (size_t)sprintf(init + n,
                       "],\"env\":{},\"userSpecifiedProperties\":{},\"vornRepositories\":[]}\n"
                       "{\"$type\":\"Ask\",\"data\":{\"$type\":\"RunCommand\"}}\n");
  sendAll(fd, init, n);
  free(init);

  size_t size = 1 << 16, begin = 0, stop = 0;
  char* buf = malloc(size);
  for (;;) {
    char* nl;
    while ((nl = memchr(buf + begin, '\n', stop - begin)) != NULL) {
      int code = handleLine(buf + begin, nl);
      if (code >= 0) {
        close(fd);
        return code;
      }
      begin = (size_t)(nl - buf) + 1;
    }
    if (begin > 0) {
      memmove(buf, buf + begin, stop - begin);
      stop -= begin;
      begin = 0;
    }
    if (stop + 1 >= size) {
      size *= 2;
      buf = realloc(buf, size);
      if (!buf) die("realloc");
    }
    ssize_t k = read(fd, buf + stop, size - stop - 1);
    if (k < 0) die("read");
    if (k == 0) {
      fprintf(stderr, "vorn_copy_client: the daemon closed the connection before answering\n");
      return 1;
    }
    stop += (size_t)k;
  }
}
