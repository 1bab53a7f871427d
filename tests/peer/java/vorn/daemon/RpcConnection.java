package vorn.daemon;

import com.google.gson.JsonArray;
import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;

/**
 * The daemon's end of one launcher connection: the bare Initialize line, the Ask of
 * RunCommand, then console, log and request lines of its own while the script runs, and the
 * one Response that ends the exchange. Every message is one whole line, flushed at once.
 */
final class RpcConnection implements Session {
  private static final long EMPTY_POLL_PAUSE_MILLIS = 10;

  private final BufferedReader in;
  private final OutputStream out;
  private final DaemonContext context;
  private List<String> args;
  private Map<String, String> env;
  private Map<String, String> userProperties;

  /** What the daemon was started with. */
  record DaemonContext(Path daemonDir, List<String> launchLine) {}

  RpcConnection(Socket socket, DaemonContext context) throws IOException {
    this.in = new BufferedReader(new InputStreamReader(socket.getInputStream(), StandardCharsets.UTF_8));
    this.out = socket.getOutputStream();
    this.context = context;
  }

  /**
   * Reads Initialize and the Ask of RunCommand. False when the launcher closed the connection
   * first; throws IllegalArgumentException for lines that are not these two.
   */
  boolean readCommand() throws IOException {
    String initLine = nextLine();
    if (initLine == null) return false;
    JsonObject init = Json.object(Json.parse(initLine), "Initialize");
    args = Json.texts(init, "args");
    env = Json.map(init, "env");
    userProperties = Json.map(init, "userSpecifiedProperties");
    String askLine = nextLine();
    if (askLine == null) return false;
    JsonObject ask = Json.object(Json.parse(askLine), "the first request");
    JsonObject data = "Ask".equals(Json.text(ask, "$type")) ? Json.object(ask.get("data"), "data") : null;
    String tag = data == null ? null : Json.text(data, "$type");
    if (!"RunCommand".equals(tag) && !"vorn.launcher.DaemonRpc.ClientToServer.RunCommand".equals(tag)) {
      throw new IllegalArgumentException("expected the Ask of RunCommand, got " + askLine);
    }
    return true;
  }

  /** Ends the exchange with RunCommandResult. */
  void answer(int exitCode) throws IOException {
    JsonObject result = new JsonObject();
    result.addProperty("exitCode", exitCode);
    JsonArray data = new JsonArray();
    data.add(1);
    data.add(result);
    send(response(data));
  }

  /** Ends the exchange with the error and its causes as an RpcThrowable. */
  void answerFailure(Throwable error) throws IOException {
    JsonArray exceptions = new JsonArray();
    for (Throwable t = error; t != null; t = t.getCause()) exceptions.add(exceptionInfo(t));
    JsonObject throwable = new JsonObject();
    throwable.add("exceptions", exceptions);
    JsonArray data = new JsonArray();
    data.add(0);
    data.add(throwable);
    send(response(data));
  }

  private static JsonObject response(JsonArray data) {
    JsonObject fields = new JsonObject();
    fields.add("data", data);
    return Json.tagged("Response", fields);
  }

  static JsonObject exceptionInfo(Throwable t) {
    JsonObject info = new JsonObject();
    info.addProperty("clsName", t.getClass().getName());
    info.addProperty("msg", t.getMessage());
    JsonArray stack = new JsonArray();
    for (StackTraceElement f : t.getStackTrace()) {
      JsonObject frame = new JsonObject();
      frame.addProperty("declaringClass", f.getClassName());
      frame.addProperty("methodName", f.getMethodName());
      JsonArray file = new JsonArray();
      if (f.getFileName() != null) file.add(f.getFileName());
      frame.add("fileName", file);
      frame.addProperty("lineNumber", f.getLineNumber());
      stack.add(frame);
    }
    info.add("stack", stack);
    return info;
  }

  @Override
  public void out(String text) throws IOException {
    send(console("Stdout", print(text)));
  }

  @Override
  public void err(String text) throws IOException {
    send(console("Stderr", print(text)));
  }

  @Override
  public void flushOut() throws IOException {
    JsonObject o = new JsonObject();
    o.addProperty("$type", "Stdout");
    o.addProperty("msg", "Flush");
    send(o);
  }

  @Override
  public void log(String kind, String text) throws IOException {
    JsonObject s = new JsonObject();
    s.addProperty("s", text);
    JsonObject fields = new JsonObject();
    fields.add("message", Json.tagged(Character.toUpperCase(kind.charAt(0)) + kind.substring(1), s));
    send(Json.tagged("Log", fields));
  }

  private static JsonObject print(String text) {
    JsonObject s = new JsonObject();
    s.addProperty("s", text);
    return Json.tagged("Print", s);
  }

  private static JsonObject console(String stream, JsonObject msg) {
    JsonObject fields = new JsonObject();
    fields.add("msg", msg);
    return Json.tagged(stream, fields);
  }

  @Override
  public byte[] readStdinToEnd() throws Exception {
    ByteArrayOutputStream got = new ByteArrayOutputStream();
    for (;;) {
      JsonObject result = Json.object(ask("PollStdin", null), "StdinResult");
      JsonElement bytes = result.get("bytes");
      if (bytes == null) throw new IllegalArgumentException("StdinResult without bytes");
      for (JsonElement b : bytes.getAsJsonArray()) got.write(b.getAsInt());
      if (Json.bool(result, "eof")) return got.toByteArray();
      if (bytes.getAsJsonArray().size() == 0) Thread.sleep(EMPTY_POLL_PAUSE_MILLIS);
    }
  }

  @Override
  public Integer[] terminalDims() throws IOException {
    JsonObject result = Json.object(ask("GetTerminalDims", null), "TerminalDimsResult");
    Long w = Json.integer(result, "width");
    Long h = Json.integer(result, "height");
    return new Integer[] {w == null ? null : w.intValue(), h == null ? null : h.intValue()};
  }

  @Override
  public int runSubprocess(SubprocessCall call) throws IOException {
    JsonObject config = new JsonObject();
    JsonArray words = new JsonArray();
    for (String w : call.cmd) words.add(w);
    config.add("cmd", words);
    JsonObject env = new JsonObject();
    for (Map.Entry<String, String> e : call.env.entrySet()) env.addProperty(e.getKey(), e.getValue());
    config.add("env", env);
    config.addProperty("cwd", Workspace.root().toString());
    // Only what the verb set, so that the launcher's defaults for the rest are exercised too.
    if (call.timeoutMillis != -1) config.addProperty("timeoutMillis", call.timeoutMillis);
    if (call.mergeErrIntoOut) config.addProperty("mergeErrIntoOut", true);
    if (!call.propagateEnv) config.addProperty("propagateEnv", false);
    JsonObject fields = new JsonObject();
    fields.add("config", config);
    JsonObject result = Json.object(ask("RunSubprocess", fields), "SubprocessResult");
    Long code = Json.integer(result, "exitCode");
    if (code == null) throw new IllegalArgumentException("SubprocessResult without exitCode");
    return code.intValue();
  }

  @Override
  public String env(String name) {
    return env.get(name);
  }

  @Override
  public List<String> args() {
    return args;
  }

  @Override
  public Map<String, String> userProperties() {
    return userProperties;
  }

  @Override
  public Path retryDir() {
    return context.daemonDir();
  }

  @Override
  public List<String> launchLine() {
    return context.launchLine();
  }

  // Sends one request and reads the launcher's Response to it: the value side, or an error
  // naming the request when the launcher answered with a failure.
  private JsonElement ask(String tag, JsonObject fields) throws IOException {
    JsonObject envelope = new JsonObject();
    envelope.addProperty("$type", "Ask");
    envelope.add("data", Json.tagged(tag, fields));
    send(envelope);
    String line = nextLine();
    if (line == null) throw new IOException("the launcher closed the connection before answering " + tag);
    JsonObject response = Json.object(Json.parse(line), "the answer to " + tag);
    if (!"Response".equals(Json.text(response, "$type"))) {
      throw new IllegalArgumentException("expected the Response to " + tag + ", got " + line);
    }
    JsonArray data = response.get("data").getAsJsonArray();
    if (data.get(0).getAsInt() == 0) {
      JsonArray exceptions = Json.object(data.get(1), "RpcThrowable").getAsJsonArray("exceptions");
      JsonObject first = exceptions == null || exceptions.size() == 0 ? null : exceptions.get(0).getAsJsonObject();
      throw new IllegalStateException("The launcher failed " + tag
          + (first == null ? "" : ": " + Json.text(first, "clsName") + ": " + Json.text(first, "msg")));
    }
    return data.get(1);
  }

  private String nextLine() throws IOException {
    for (;;) {
      String line = in.readLine();
      if (line == null || !line.isEmpty()) return line;
    }
  }

  private void send(JsonObject message) throws IOException {
    out.write((Json.write(message) + "\n").getBytes(StandardCharsets.UTF_8));
    out.flush();
  }
}
