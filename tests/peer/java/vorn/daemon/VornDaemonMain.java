package vorn.daemon;

import java.io.IOException;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.List;

/**
 * The stand-in daemon: VornDaemonMain <daemonDir> <mode> <outDir> <useFileLocks>.
 *
 * <p>It takes daemonLock, listens on 127.0.0.1 (port 0), writes socketPort and then processId,
 * and serves one connection at a time, running the script each RunCommand carries. It exits
 * when processId disappears or names another process. socketPort and processId are written
 * after the lock is taken, so a launcher that sees the lock held may still read the files of
 * an earlier daemon for a moment; it retries until the port answers.
 */
public final class VornDaemonMain {
  static final String MAIN_CLASS = "vorn.daemon.VornDaemonMain";
  private static final long PROCESS_ID_POLL_MILLIS = 50;
  private static final int LINGER_AFTER_ANSWER_MILLIS = 2000;

  private VornDaemonMain() {}

  public static void main(String[] argv) throws Exception {
    String die = System.getenv("VORN_PEER_DIE_ON_START");
    if (die != null) {
      System.err.print(die + "\n");
      System.err.flush();
      System.exit(1);
    }
    if (argv.length != 4) {
      System.err.println("usage: " + MAIN_CLASS + " <daemonDir> <mode> <outDir> <useFileLocks>");
      System.exit(2);
    }
    Path daemonDir = Path.of(argv[0]).toAbsolutePath();
    boolean useFileLocks = Boolean.parseBoolean(argv[3]);
    DaemonLock lock = DaemonLock.take(daemonDir.resolve("daemonLock"), useFileLocks);
    // Dies as a killed daemon does, lock taken and nothing else written, once: the start that
    // finds the marker file removes it.
    String dieAfterLock = System.getenv("VORN_PEER_DIE_AFTER_LOCK");
    if (dieAfterLock != null && Files.deleteIfExists(Path.of(dieAfterLock))) {
      Thread.sleep(300);
      Runtime.getRuntime().halt(137);
    }
    ServerSocket server = new ServerSocket(0, 50, InetAddress.getLoopbackAddress());
    // The port closes before the lock goes: a launcher that sees the lock free and starts our
    // successor may still read our socketPort, and must find nobody there rather than a dying
    // listener that accepts and then resets its connection.
    Runtime.getRuntime().addShutdownHook(new Thread(() -> {
      try {
        server.close();
      } catch (IOException e) {
        // Closing is best effort; the process is ending anyway.
      }
      lock.release();
    }));

    String pid = Long.toString(ProcessHandle.current().pid());
    writeAtomically(daemonDir.resolve("socketPort"), Integer.toString(server.getLocalPort()));
    writeAtomically(daemonDir.resolve("processId"), pid);
    watchProcessId(daemonDir.resolve("processId"), pid);

    RpcConnection.DaemonContext context =
        new RpcConnection.DaemonContext(daemonDir, List.of(MAIN_CLASS, argv[1], argv[2], argv[3]));
    for (;;) {
      Socket socket;
      try {
        socket = server.accept();
      } catch (IOException e) {
        if (server.isClosed()) return;  // shutting down
        throw e;
      }
      serve(socket, context);
    }
  }

  // One connection from Initialize to the answer. A failure of the connection itself is
  // reported on our standard error (the daemon directory's stderr file) and ends only it.
  private static void serve(Socket socket, RpcConnection.DaemonContext context) {
    try (socket) {
      RpcConnection connection = new RpcConnection(socket, context);
      if (!connection.readCommand()) return;
      int exitCode;
      try {
        exitCode = PeerScript.run(connection);
      } catch (PeerScript.Crash crash) {
        return;
      } catch (Exception e) {
        connection.answerFailure(e);
        awaitLauncherClose(socket);
        return;
      }
      connection.answer(exitCode);
      awaitLauncherClose(socket);
    } catch (Exception e) {
      System.err.println("connection failed: " + e);
    }
  }

  // The launcher closes after the answer. Closing first with unread input would reset the
  // connection, and a reset can drop the answer before the launcher reads it.
  private static void awaitLauncherClose(Socket socket) throws IOException {
    socket.shutdownOutput();
    socket.setSoTimeout(LINGER_AFTER_ANSWER_MILLIS);
    try {
      while (socket.getInputStream().read() >= 0) {
        // The launcher sends nothing more; drain whatever it does.
      }
    } catch (SocketTimeoutException e) {
      // It kept the connection open; ours is done.
    }
  }

  private static void watchProcessId(Path file, String pid) {
    Thread watcher = new Thread(() -> {
      for (;;) {
        String seen;
        try {
          seen = Files.readString(file, StandardCharsets.UTF_8);
        } catch (IOException e) {
          seen = null;
        }
        if (!pid.equals(seen)) System.exit(0);
        try {
          Thread.sleep(PROCESS_ID_POLL_MILLIS);
        } catch (InterruptedException e) {
          return;
        }
      }
    }, "processId watcher");
    watcher.setDaemon(true);
    watcher.start();
  }

  // A reader never sees half a number: the text goes to a sibling first, then takes the name.
  static void writeAtomically(Path file, String text) throws IOException {
    Path tmp = file.resolveSibling(file.getFileName() + ".tmp-" + ProcessHandle.current().pid());
    Files.writeString(tmp, text, StandardCharsets.UTF_8);
    Files.move(tmp, file, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
  }
}
