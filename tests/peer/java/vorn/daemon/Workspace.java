package vorn.daemon;

import java.nio.file.Path;

/** The workspace the launcher runs in, as its children learn it. */
final class Workspace {
  private Workspace() {}

  /** VORN_WORKSPACE_ROOT from this process's environment, else the working directory. */
  static Path root() {
    String root = System.getenv("VORN_WORKSPACE_ROOT");
    return Path.of(root != null && !root.isEmpty() ? root : System.getProperty("user.dir"));
  }
}
