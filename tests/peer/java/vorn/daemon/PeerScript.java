package vorn.daemon;

import com.google.gson.JsonArray;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * The task arguments read as a script: commands separated by the word ";", each a verb and its
 * arguments, run in order against a session. The launcher's own options before the task list
 * (--no-daemon, -i, --use-file-locks, ...) are skipped; `args` still shows them.
 *
 * <p>Verbs: echo/err TEXT... (a line on stdout/stderr), partial TEXT..., flush, exit N,
 * retry K (101 on the first K runs that reach it, counted in "peer-retry-count"), stdin (poll
 * to the end, print what came), dims, run [OPTIONS] CMD... (see SubprocessCall), env NAME, args, props, jvm, main, pid,
 * log KIND TEXT..., fail TEXT..., crash, sleep MS, bytes N [SIZE]. A script it cannot read
 * (unknown verb, missing or malformed number) fails like `fail` with an IllegalArgumentException.
 */
final class PeerScript {
  static final String RETRY_COUNT_FILE = "peer-retry-count";

  /** `crash`: the command ends without an answer. */
  static final class Crash extends RuntimeException {
    private static final long serialVersionUID = 1L;

    Crash() {
      super("crash", null, false, false);
    }
  }

  private PeerScript() {}

  static List<List<String>> parse(List<String> args) {
    List<List<String>> commands = new ArrayList<>();
    List<String> current = new ArrayList<>();
    for (String word : args.subList(LauncherOptions.taskListStart(args), args.size())) {
      if (word.equals(";")) {
        if (!current.isEmpty()) commands.add(current);
        current = new ArrayList<>();
      } else {
        current.add(word);
      }
    }
    if (!current.isEmpty()) commands.add(current);
    return commands;
  }

  /**
   * Runs the script; the exit code. Throws RuntimeException with the text for `fail`, Crash for
   * `crash`, IllegalArgumentException for a script it cannot read, and what the session throws.
   */
  static int run(Session session) throws Exception {
    for (List<String> command : parse(session.args())) {
      Integer stop = runCommand(session, command.get(0), command.subList(1, command.size()));
      if (stop != null) return stop;
    }
    return 0;
  }

  // The exit code when the command stops the script, null to go on.
  private static Integer runCommand(Session s, String verb, List<String> a) throws Exception {
    switch (verb) {
      case "echo":
        s.out(String.join(" ", a) + "\n");
        return null;
      case "err":
        s.err(String.join(" ", a) + "\n");
        return null;
      case "partial":
        s.out(String.join(" ", a));
        return null;
      case "flush":
        s.flushOut();
        return null;
      case "exit":
        return intArg(verb, a, 0);
      case "retry":
        return retry(s.retryDir(), intArg(verb, a, 0)) ? 101 : null;
      case "stdin":
        {
          byte[] got = s.readStdinToEnd();
          if (got.length > 0) s.out(new String(got, StandardCharsets.UTF_8));
          return null;
        }
      case "dims":
        {
          Integer[] d = s.terminalDims();
          s.out("dims " + d[0] + " " + d[1] + "\n");
          return null;
        }
      case "run":
        s.out("run exit " + s.runSubprocess(SubprocessCall.parse(a)) + "\n");
        return null;
      case "env":
        {
          String name = stringArg(verb, a, 0);
          String value = s.env(name);
          s.out(value == null ? "env " + name + " unset\n" : "env " + name + "=" + value + "\n");
          return null;
        }
      case "args":
        s.out(jsonArray(s.args()) + "\n");
        return null;
      case "props":
        {
          StringBuilder b = new StringBuilder();
          for (Map.Entry<String, String> e : new TreeMap<>(s.userProperties()).entrySet()) {
            b.append(e.getKey()).append('=').append(e.getValue()).append('\n');
          }
          if (b.length() > 0) s.out(b.toString());
          return null;
        }
      case "jvm":
        s.out(jsonArray(ManagementFactory.getRuntimeMXBean().getInputArguments()) + "\n");
        return null;
      case "main":
        s.out("main " + String.join(" ", s.launchLine()) + "\n");
        return null;
      case "pid":
        s.out("pid " + ProcessHandle.current().pid() + "\n");
        return null;
      case "log":
        {
          String kind = stringArg(verb, a, 0);
          if (!List.of("info", "debug", "warn", "error", "ticker").contains(kind)) {
            throw new IllegalArgumentException("log kind must be info, debug, warn, error or "
                + "ticker, got '" + kind + "'");
          }
          s.log(kind, String.join(" ", a.subList(1, a.size())));
          return null;
        }
      case "fail":
        throw new RuntimeException(String.join(" ", a));
      case "crash":
        throw new Crash();
      case "sleep":
        Thread.sleep(intArg(verb, a, 0));
        return null;
      case "bytes":
        bytes(s, longArg(verb, a, 0), a.size() > 1 ? intArg(verb, a, 1) : 8192);
        return null;
      default:
        throw new IllegalArgumentException("Unknown verb '" + verb + "'");
    }
  }

  // Counts the runs that reached `retry` in dir; true (stop with 101) on the first k of them.
  private static boolean retry(Path dir, int k) throws Exception {
    Path file = dir.resolve(RETRY_COUNT_FILE);
    int count = 0;
    try {
      count = Integer.parseInt(Files.readString(file).trim());
    } catch (java.io.IOException | NumberFormatException e) {
      count = 0;
    }
    if (count >= k) return false;
    Files.createDirectories(dir);
    Files.writeString(file, Integer.toString(count + 1));
    return true;
  }

  private static void bytes(Session s, long n, int size) throws Exception {
    if (size < 1) throw new IllegalArgumentException("bytes: SIZE must be at least 1");
    StringBuilder chunk = new StringBuilder(size);
    for (long i = 1; i <= n; i++) {
      chunk.append(i % size == 0 ? '\n' : 'x');
      if (chunk.length() == size) {
        s.out(chunk.toString());
        chunk.setLength(0);
      }
    }
    if (chunk.length() > 0) s.out(chunk.toString());
  }

  static String jsonArray(List<String> items) {
    JsonArray a = new JsonArray();
    for (String item : items) a.add(item);
    return Json.write(a);
  }

  private static String stringArg(String verb, List<String> a, int i) {
    if (a.size() <= i) throw new IllegalArgumentException(verb + " needs an argument");
    return a.get(i);
  }

  private static int intArg(String verb, List<String> a, int i) {
    String text = stringArg(verb, a, i);
    try {
      return Integer.parseInt(text);
    } catch (NumberFormatException e) {
      throw new IllegalArgumentException(verb + " needs a number, got '" + text + "'");
    }
  }

  private static long longArg(String verb, List<String> a, int i) {
    String text = stringArg(verb, a, i);
    try {
      return Long.parseLong(text);
    } catch (NumberFormatException e) {
      throw new IllegalArgumentException(verb + " needs a number, got '" + text + "'");
    }
  }
}
