package vorn.daemon;

import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;

/**
 * The stand-in's one-shot build: VornNoDaemonMain <runDir> <mode> <outDir> <useFileLocks>
 * <task args...>. Runs the script on its own streams and exits with its code; `fail` ends it
 * as an uncaught error (exit code 1) and `crash` halts it at once with exit code 1.
 */
public final class VornNoDaemonMain {
  static final String MAIN_CLASS = "vorn.daemon.VornNoDaemonMain";

  private VornNoDaemonMain() {}

  public static void main(String[] argv) throws Exception {
    System.exit(run(MAIN_CLASS, argv));
  }

  static int run(String mainClass, String[] argv) throws Exception {
    if (argv.length < 4) {
      System.err.println(
          "usage: " + mainClass + " <runDir> <mode> <outDir> <useFileLocks> <task args...>");
      return 2;
    }
    List<String> all = Arrays.asList(argv);
    LocalSession session = new LocalSession(all.subList(4, all.size()),
        List.of(mainClass, argv[1], argv[2], argv[3]), Path.of(argv[2]).toAbsolutePath());
    try {
      return PeerScript.run(session);
    } catch (PeerScript.Crash crash) {
      Runtime.getRuntime().halt(1);
      return 1;
    } finally {
      session.flushAll();
    }
  }
}
