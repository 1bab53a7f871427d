package vorn.daemon;

import java.util.List;
import java.util.Map;

/**
 * What a script acts on: the launcher over the connection (daemon road) or the process's own
 * streams and environment (no-daemon road).
 */
interface Session {
  /** Text for standard output, written as given (no line end added). */
  void out(String text) throws Exception;

  void err(String text) throws Exception;

  void flushOut() throws Exception;

  /** kind: info, debug, warn, error or ticker. */
  void log(String kind, String text) throws Exception;

  /** Everything standard input delivers until its end. */
  byte[] readStdinToEnd() throws Exception;

  /** Width and height, each null when not known. */
  Integer[] terminalDims() throws Exception;

  /** Runs the call's command in the workspace; its exit code. */
  int runSubprocess(SubprocessCall call) throws Exception;

  /** The command's environment variable, null when unset. */
  String env(String name);

  /** The whole argument list of the command. */
  List<String> args();

  /** The user-set system properties of the command. */
  Map<String, String> userProperties();

  /** Where the counter of the retry verb lives. */
  java.nio.file.Path retryDir();

  /** main class, mode, output directory, lock flag. */
  List<String> launchLine();
}
