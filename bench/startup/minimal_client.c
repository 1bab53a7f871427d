/* The least a launcher can do on the warm road, as the floor its own time is measured against:
 * connect to the daemon's port, send the bare Initialize line and the Ask of RunCommand, write
 * each Print text to its stream, read to the Response and exit with its exit code. Plain C
 * over libc only; no locks, no build header, no class path, no retries.
 *
 * Usage: vorn-minimal-client <daemon dir> <java home> [-J<jvm opt>]... [-R<repository>]... --
 *        <arg>...
 * The Initialize line carries these and the process's own environment, like the launcher's. */
#define _GNU_SOURCE /* memmem */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* Runs one command on an already running daemon and relays its output. It reads the port from the
   daemon folder, connects over loopback, and sends the Initialize and Ask lines in one buffer
   without waiting between them. The main loop then gathers bytes, cuts them into lines and hands
   them to a handler, which decodes printed text to stdout or stderr until a Response supplies the
   exit code. Growable buffers carry the data between these steps and are left for process exit to
   release. Local failures exit with 2. */
extern char** environ;

/* A zeroed struct is a valid empty buffer. Bytes from len to cap are unused room, and the contents
   carry no terminating zero, so the length must travel with the pointer. */
struct buf {
  char* data;
  size_t len, cap;
};

/* Reports errno, so it has to be called before anything else can change that value. */
static void die(const char* what) {
  fprintf(stderr, "vorn-minimal-client: %s: %s\n", what, strerror(errno));
  exit(2);
}

/* Doubles from 4096 until the request fits: an empty buffer asked for 5000 bytes gets 8192.
   Growing may move the block, so pointers into data do not survive a call; offsets do. */
static void reserve(struct buf* b, size_t more) {
  if (b->len + more <= b->cap) return;
  size_t cap = b->cap ? b->cap : 4096;
  while (cap < b->len + more) cap *= 2;
  b->data = realloc(b->data, cap);
  if (!b->data) die("realloc");
  b->cap = cap;
}

static void put(struct buf* b, const char* s, size_t n) {
  reserve(b, n);
  memcpy(b->data + b->len, s, n);
  b->len += n;
}

static void puts_(struct buf* b, const char* s) { put(b, s, strlen(s)); }

/* A JSON string literal of s (UTF-8 passed through, controls escaped). */
static void put_string(struct buf* b, const char* s, size_t n) {
  static const char hex[] = "0123456789abcdef";
  put(b, "\"", 1);
  for (size_t i = 0; i < n; ++i) {
    /* Unsigned, because where plain char is signed the UTF-8 bytes from 0x80 up would be negative
       and be taken for control characters below. */
    unsigned char c = (unsigned char)s[i];
    if (c == '"' || c == '\\') {
      char e[2] = {'\\', (char)c};
      put(b, e, 2);
    } else if (c == '\n') {
      put(b, "\\n", 2);
    } else if (c < 0x20) {
      char e[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      put(b, e, 6);
    } else {
      put(b, (const char*)&s[i], 1);
    }
  }
  put(b, "\"", 1);
}

static void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      /* A signal that interrupts the call before any byte is written is no failure, so the same
         bytes are tried again. */
      if (errno == EINTR) continue;
      die("write");
    }
    p += w;
    n -= (size_t)w;
  }
}

static int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* The caller must make sure four bytes are there. "00e9" builds up as 0, 0, 14, 233; a character
   that is not a hex digit yields U+FFFD, the replacement character. */
static unsigned read_u4(const char* p) {
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hexval(p[i]);
    if (h < 0) return 0xfffd;
    v = v * 16 + (unsigned)h;
  }
  return v;
}

/* The lead byte tells the length and the following bytes carry six bits apiece. U+00E9 becomes c3
   a9, and U+20AC becomes e2 82 ac. */
static void put_utf8(struct buf* b, unsigned cp) {
  char o[4];
  if (cp < 0x80) {
    o[0] = (char)cp;
    put(b, o, 1);
  } else if (cp < 0x800) {
    o[0] = (char)(0xc0 | (cp >> 6));
    o[1] = (char)(0x80 | (cp & 0x3f));
    put(b, o, 2);
  } else if (cp < 0x10000) {
    o[0] = (char)(0xe0 | (cp >> 12));
    o[1] = (char)(0x80 | ((cp >> 6) & 0x3f));
    o[2] = (char)(0x80 | (cp & 0x3f));
    put(b, o, 3);
  } else {
    o[0] = (char)(0xf0 | (cp >> 18));
    o[1] = (char)(0x80 | ((cp >> 12) & 0x3f));
    o[2] = (char)(0x80 | ((cp >> 6) & 0x3f));
    o[3] = (char)(0x80 | (cp & 0x3f));
    put(b, o, 4);
  }
}

/* Decodes the JSON string starting after its opening quote at p (line ends at end) into out. */
static void decode_string(const char* p, const char* end, struct buf* out) {
  /* The caller passes the same buffer for line after line; resetting the length reuses its memory. */
  out->len = 0;
  while (p < end && *p != '"') {
    if (*p != '\\') {
      /* Plain characters are copied as one run up to the next quote or backslash, not one by one. */
      const char* run = p;
      while (p < end && *p != '"' && *p != '\\') ++p;
      put(out, run, (size_t)(p - run));
      continue;
    }
    if (++p >= end) return;
    char c = *p++;
    switch (c) {
      case 'n':
        put(out, "\n", 1);
        break;
      case 't':
        put(out, "\t", 1);
        break;
      case 'r':
        put(out, "\r", 1);
        break;
      case 'b':
        put(out, "\b", 1);
        break;
      case 'f':
        put(out, "\f", 1);
        break;
      case 'u': {
        if (end - p < 4) return;
        unsigned cp = read_u4(p);
        p += 4;
        /* Characters above U+FFFF arrive as two escapes, a high and a low surrogate, and all six
           bytes of the second must be present. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
           If the second is not a low surrogate, p stays put and that escape is decoded by itself. */
        if (cp >= 0xd800 && cp < 0xdc00 && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
          unsigned lo = read_u4(p + 2);
          if (lo >= 0xdc00 && lo < 0xe000) {
            cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
            p += 6;
          }
        }
        put_utf8(out, cp);
        break;
      }
      /* Covers the quote, the backslash and the slash, which stand for themselves after a
         backslash. */
      default:
        put(out, &c, 1);
        break;
    }
  }
}

static int read_port(const char* dir) {
  char path[4096];
  snprintf(path, sizeof path, "%s/socketPort", dir);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) die(path);
  char text[32];
  /* One byte is held back for the terminating zero that atoi needs. A line feed after the digits
     does no harm, as atoi stops there. */
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) die(path);
  text[n] = 0;
  return atoi(text);
}

/* The words among opts that start with prefix ("-J", "-R"), without it, as a JSON array. */
static void put_prefixed(struct buf* b, char** opts, int nopts, const char* prefix) {
  int first = 1;
  put(b, "[", 1);
  for (int i = 0; i < nopts; ++i) {
    /* The comparison and the skip below are both fixed at two characters, so prefix must be
       exactly that long. */
    if (strncmp(opts[i], prefix, 2) != 0) continue;
    if (!first) put(b, ",", 1);
    first = 0;
    put_string(b, opts[i] + 2, strlen(opts[i] + 2));
  }
  put(b, "]", 1);
}

static void build_initialize(struct buf* b, const char* javaHome, char** opts, int nopts,
                             char** args, int nargs) {
  char pid[32];
  snprintf(pid, sizeof pid, "%ld", (long)getpid());
  puts_(b, "{\"interactive\":false,\"clientPid\":");
  puts_(b, pid);
  /* VORN_VERSION must be a string literal, since the compiler joins it with its neighbours. It
     goes in without escaping, unlike the values passed to put_string. */
  puts_(b, ",\"clientVornVersion\":\"" VORN_VERSION "\",\"clientJavaVersion\":");
  put_string(b, javaHome, strlen(javaHome));
  puts_(b, ",\"clientJvmOpts\":");
  put_prefixed(b, opts, nopts, "-J");
  puts_(b, ",\"args\":[");
  for (int i = 0; i < nargs; ++i) {
    if (i) put(b, ",", 1);
    put_string(b, args[i], strlen(args[i]));
  }
  puts_(b, "],\"env\":{");
  int first = 1;
  for (char** e = environ; *e; ++e) {
    /* Split at the first equals sign, so a value may contain more of them: A=b=c gives the name A
       and the value b=c. Entries without one are skipped before the comma logic and leave no stray
       comma. */
    const char* eq = strchr(*e, '=');
    if (!eq) continue;
    if (!first) put(b, ",", 1);
    first = 0;
    put_string(b, *e, (size_t)(eq - *e));
    put(b, ":", 1);
    put_string(b, eq + 1, strlen(eq + 1));
  }
  puts_(b, "},\"userSpecifiedProperties\":{},\"vornRepositories\":");
  put_prefixed(b, opts, nopts, "-R");
  puts_(b, "}\n");
  puts_(b, "{\"$type\":\"Ask\",\"data\":{\"$type\":\"RunCommand\"}}\n");
}

/* Handles one line; returns the exit code once the Response came, -1 before. */
static int handle_line(const char* line, size_t n, struct buf* text) {
  /* The match is byte for byte, so it relies on the daemon writing these keys in this order
     without spaces. Lines that match none of the three prefixes are passed over. */
  static const char kOut[] = "{\"$type\":\"Stdout\",\"msg\":{\"$type\":\"Print\",\"s\":\"";
  static const char kErr[] = "{\"$type\":\"Stderr\",\"msg\":{\"$type\":\"Print\",\"s\":\"";
  static const char kResponse[] = "{\"$type\":\"Response\"";
  const char* end = line + n;
  if (n > sizeof kOut - 1 && memcmp(line, kOut, sizeof kOut - 1) == 0) {
    decode_string(line + sizeof kOut - 1, end, text);
    write_all(1, text->data, text->len);
  } else if (n > sizeof kErr - 1 && memcmp(line, kErr, sizeof kErr - 1) == 0) {
    decode_string(line + sizeof kErr - 1, end, text);
    write_all(2, text->data, text->len);
  } else if (n >= sizeof kResponse - 1 && memcmp(line, kResponse, sizeof kResponse - 1) == 0) {
    /* memmem takes a length, which matters because the line has no terminating zero. The 11 is the
       length of the quoted key with its colon, so atoi starts at the number. A Response without an
       exit code counts as 1. */
    const char* code = memmem(line, n, "\"exitCode\":", 11);
    return code ? atoi(code + 11) : 1;
  }
  return -1;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr,
            "usage: vorn-minimal-client <daemon dir> <java home> [-J<jvm opt>]... "
            "[-R<repository>]... -- <arg>...\n");
    return 2;
  }
  int sep = 3;
  while (sep < argc && strcmp(argv[sep], "--") != 0) ++sep;
  /* Without a separator all words after the Java home are options, and args points at the null
     entry that ends argv. */
  char** args = sep < argc ? argv + sep + 1 : argv + argc;
  int nargs = sep < argc ? argc - sep - 1 : 0;

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) die("socket");
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons((unsigned short)read_port(argv[1]));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0) die("connect");

  struct buf out = {0}, in = {0}, text = {0};
  build_initialize(&out, argv[2], argv + 3, sep - 3, args, nargs);
  write_all(fd, out.data, out.len);

  size_t start = 0;
  for (;;) {
    /* Makes room for at least 64 KiB per read. The block may move here, which is why the loop
       keeps offsets and not pointers from one read to the next. */
    reserve(&in, 65536);
    ssize_t got = read(fd, in.data + in.len, in.cap - in.len);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) die("read");
    if (got == 0) {
      fprintf(stderr, "vorn-minimal-client: connection closed before the Response\n");
      return 2;
    }
    /* Older bytes are known to hold no line feed, so the search begins at the new ones while start
       still marks the beginning of the line. With "ab" held and "c", line feed, "d" read, the line
       feed is at 3, the line is "abc", and "d" is moved to the front as the new remainder. */
    size_t scan = in.len;
    in.len += (size_t)got;
    for (char* nl; (nl = memchr(in.data + scan, '\n', in.len - scan)) != NULL;) {
      size_t lineEnd = (size_t)(nl - in.data);
      int code = handle_line(in.data + start, lineEnd - start, &text);
      /* The Response ends the program at once, without reading on or waiting for the daemon to
         close. */
      if (code >= 0) return code;
      start = scan = lineEnd + 1;
    }
    /* Keep only the unfinished line. */
    memmove(in.data, in.data + start, in.len - start);
    in.len -= start;
    start = 0;
  }
}
