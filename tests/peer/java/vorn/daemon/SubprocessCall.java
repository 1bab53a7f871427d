package vorn.daemon;

import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * What the `run` verb asks of the launcher: the command and the settings its leading options
 * give. `run [--timeout MS] [--merge-err] [--no-propagate-env] [--env NAME=VALUE]... CMD...`;
 * without options, no limit, standard error apart, the launcher's environment, nothing added.
 */
final class SubprocessCall {
  final List<String> cmd;
  final Map<String, String> env;
  final long timeoutMillis;
  final boolean mergeErrIntoOut;
  final boolean propagateEnv;

  private SubprocessCall(
      List<String> cmd,
      Map<String, String> env,
      long timeoutMillis,
      boolean mergeErrIntoOut,
      boolean propagateEnv) {
    this.cmd = cmd;
    this.env = env;
    this.timeoutMillis = timeoutMillis;
    this.mergeErrIntoOut = mergeErrIntoOut;
    this.propagateEnv = propagateEnv;
  }

  /** Reads the verb's words; IllegalArgumentException for an option it cannot read. */
  static SubprocessCall parse(List<String> words) {
    Map<String, String> env = new LinkedHashMap<>();
    long timeout = -1;
    boolean merge = false;
    boolean propagate = true;
    int i = 0;
    for (; i < words.size() && words.get(i).startsWith("--"); ++i) {
      String option = words.get(i);
      switch (option) {
        case "--timeout":
          timeout = number(option, value(words, ++i, option));
          break;
        case "--merge-err":
          merge = true;
          break;
        case "--no-propagate-env":
          propagate = false;
          break;
        case "--env":
          {
            String entry = value(words, ++i, option);
            int eq = entry.indexOf('=');
            if (eq < 0) throw new IllegalArgumentException("--env needs NAME=VALUE: " + entry);
            env.put(entry.substring(0, eq), entry.substring(eq + 1));
            break;
          }
        default:
          throw new IllegalArgumentException("run: unknown option " + option);
      }
    }
    if (i == words.size()) throw new IllegalArgumentException("run needs a command");
    return new SubprocessCall(List.copyOf(words.subList(i, words.size())), env, timeout, merge,
        propagate);
  }

  private static String value(List<String> words, int i, String option) {
    if (i >= words.size()) throw new IllegalArgumentException(option + " needs a value");
    return words.get(i);
  }

  private static long number(String option, String text) {
    try {
      return Long.parseLong(text);
    } catch (NumberFormatException e) {
      throw new IllegalArgumentException(option + " needs a number: " + text);
    }
  }
}
