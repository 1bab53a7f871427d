package vorn.daemon;

import java.util.List;
import java.util.Set;

/**
 * Where the task list begins in the arguments the launcher passes on. The launcher hands over
 * its own options too (--no-daemon, --use-file-locks, -i, ...), so the script starts at the
 * first token that ends option reading under the launcher's command-line model.
 */
final class LauncherOptions {
  private LauncherOptions() {}

  // Long options that take a value (declared names and the names formed from field names,
  // with their field-name aliases).
  private static final Set<String> LONG_WITH_VALUE =
      Set.of("ticker", "define", "jobs", "import", "notify-watch", "color", "meta-level",
          "metaLevel", "bsp-watch", "bspWatch", "home", "enable-ticker", "enableTicker");

  private static final Set<String> LONG_FLAGS =
      Set.of("no-daemon", "noDaemon", "version", "bell", "debug", "keep-going", "keepGoing",
          "interactive", "help", "help-advanced", "helpAdvanced", "watch", "allow-positional",
          "allowPositional", "bsp", "bsp-install", "bspInstall", "no-build-lock", "noBuildLock",
          "no-wait-for-build-lock", "noWaitForBuildLock", "offline", "no-filesystem-checker",
          "noFilesystemChecker", "use-file-locks", "useFileLocks", "tab-complete",
          "tabComplete", "no-server", "noServer", "silent", "disable-callgraph",
          "disable-prompt", "disablePrompt", "disable-ticker", "disableTicker", "replay-logs",
          "replayLogs");

  private static final String SHORT_FLAGS = "vbdkiws";
  private static final String SHORT_WITH_VALUE = "DjLh";

  /** The index of the first token of the task list (args.size() when there is none). */
  static int taskListStart(List<String> args) {
    int i = 0;
    while (i < args.size()) {
      int next = optionEnd(args, i);
      if (next < 0) return i;
      i = next;
    }
    return args.size();
  }

  // The index after the option at i (and its value), or -1 when the token ends option reading.
  private static int optionEnd(List<String> args, int i) {
    String t = args.get(i);
    if (t.startsWith("--") && t.length() > 2 && !t.chars().allMatch(c -> c == '-')) {
      String body = t.substring(2);
      int eq = body.indexOf('=');
      if (eq >= 0) return LONG_WITH_VALUE.contains(body.substring(0, eq)) ? i + 1 : -1;
      if (LONG_FLAGS.contains(body)) return i + 1;
      if (LONG_WITH_VALUE.contains(body)) return i + 1 < args.size() ? i + 2 : -1;
      return -1;
    }
    if (t.startsWith("-") && t.length() >= 2 && t.charAt(1) != '-') {
      for (int k = 1; k < t.length(); k++) {
        char c = t.charAt(k);
        if (SHORT_FLAGS.indexOf(c) >= 0) continue;
        if (SHORT_WITH_VALUE.indexOf(c) >= 0) {
          if (k + 1 < t.length()) return i + 1;
          return i + 1 < args.size() ? i + 2 : -1;
        }
        return -1;
      }
      return i + 1;
    }
    return -1;
  }
}
