package vorn.daemon;

import java.io.IOException;
import java.io.PrintStream;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/** The no-daemon road: the verbs act on this process's own streams and environment. */
final class LocalSession implements Session {
  // The runtime's own property families; the rest were set by the user.
  private static final List<String> JVM_FAMILIES =
      List.of("user", "jdk", "file", "java", "os", "sun", "native", "line", "path");

  private final PrintStream out = new PrintStream(System.out, false, StandardCharsets.UTF_8);
  private final PrintStream err = new PrintStream(System.err, true, StandardCharsets.UTF_8);
  private final List<String> args;
  private final List<String> launchLine;
  private final Path outDir;

  LocalSession(List<String> args, List<String> launchLine, Path outDir) {
    this.args = args;
    this.launchLine = launchLine;
    this.outDir = outDir;
  }

  @Override
  public void out(String text) {
    out.print(text);
    if (text.indexOf('\n') >= 0) out.flush();
  }

  @Override
  public void err(String text) {
    out.flush();
    err.print(text);
    err.flush();
  }

  @Override
  public void flushOut() {
    out.flush();
  }

  @Override
  public void log(String kind, String text) {
    err("[" + kind + "] " + text + "\n");
  }

  @Override
  public byte[] readStdinToEnd() throws IOException {
    return System.in.readAllBytes();
  }

  @Override
  public Integer[] terminalDims() {
    return new Integer[] {null, null};
  }

  @Override
  public int runSubprocess(SubprocessCall call) throws InterruptedException {
    out.flush();
    ProcessBuilder builder = new ProcessBuilder(call.cmd).directory(Workspace.root().toFile());
    builder.inheritIO().redirectErrorStream(call.mergeErrIntoOut);
    if (!call.propagateEnv) builder.environment().clear();
    builder.environment().putAll(call.env);
    try {
      Process child = builder.start();
      if (call.timeoutMillis < 0) return child.waitFor();
      if (!child.waitFor(call.timeoutMillis, java.util.concurrent.TimeUnit.MILLISECONDS)) {
        child.destroyForcibly();
      }
      return child.waitFor();
    } catch (IOException e) {
      // As the launcher answers a request it cannot run: exit code 1.
      return 1;
    }
  }

  @Override
  public String env(String name) {
    return System.getenv(name);
  }

  @Override
  public List<String> args() {
    return args;
  }

  /** The -D options of this JVM outside the runtime's own families; a later one wins. */
  @Override
  public Map<String, String> userProperties() {
    Map<String, String> props = new LinkedHashMap<>();
    for (String a : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
      if (!a.startsWith("-D")) continue;
      String def = a.substring(2);
      int eq = def.indexOf('=');
      String key = eq < 0 ? def : def.substring(0, eq);
      String family = key.split("\\.", -1)[0];
      if (!JVM_FAMILIES.contains(family)) props.put(key, eq < 0 ? "" : def.substring(eq + 1));
    }
    return props;
  }

  @Override
  public Path retryDir() {
    return outDir;
  }

  @Override
  public List<String> launchLine() {
    return launchLine;
  }

  void flushAll() {
    out.flush();
    err.flush();
  }
}
