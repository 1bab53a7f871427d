package vorn.daemon;

import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.Optional;

/**
 * The daemon's hold on daemonLock, in the kind the launcher chose. Whole-file: an exclusive
 * FileChannel lock (a POSIX record lock on Linux, the kind the launcher probes). PID file: the
 * file holds "pid:start time in ms" and counts as held while that process lives with that
 * start time.
 */
abstract class DaemonLock {
  private static final long PID_LOCK_POLL_MILLIS = 1;

  /** Takes the lock, waiting while another process holds it. */
  static DaemonLock take(Path file, boolean useFileLocks) throws Exception {
    Files.createDirectories(file.getParent());
    return useFileLocks ? new Whole(file) : new Pid(file);
  }

  /** Gives the lock back; the process ending does the same. */
  abstract void release();

  private static final class Whole extends DaemonLock {
    private final FileChannel channel;
    private final FileLock lock;

    Whole(Path file) throws IOException {
      channel = FileChannel.open(file, StandardOpenOption.READ, StandardOpenOption.WRITE,
          StandardOpenOption.CREATE);
      lock = channel.lock();
    }

    @Override
    void release() {
      try {
        lock.release();
        channel.close();
      } catch (IOException e) {
        // The process is ending; the system drops the lock with it.
      }
    }
  }

  private static final class Pid extends DaemonLock {
    private final Path file;
    private final String own;

    Pid(Path file) throws Exception {
      this.file = file;
      ProcessHandle self = ProcessHandle.current();
      long start = startTime(self)
          .orElseThrow(() -> new IOException("No start time for this process: cannot take " + file));
      this.own = self.pid() + ":" + start;
      while (!tryTake()) Thread.sleep(PID_LOCK_POLL_MILLIS);
    }

    private boolean tryTake() throws IOException {
      Optional<String> seen = read(file);
      if (seen.isPresent() && heldByLiveProcess(seen.get())) return false;
      // Only the file judged invalid is removed: a taker that replaced it in between keeps it.
      if (seen.isPresent() && read(file).equals(seen)) {
        try {
          Files.deleteIfExists(file);
        } catch (IOException e) {
          return false;
        }
      }
      try {
        Files.write(file, own.getBytes(StandardCharsets.UTF_8), StandardOpenOption.CREATE_NEW,
            StandardOpenOption.WRITE);
        return true;
      } catch (FileAlreadyExistsException e) {
        return false;
      }
    }

    @Override
    void release() {
      try {
        if (read(file).map(own::equals).orElse(false)) Files.deleteIfExists(file);
      } catch (IOException e) {
        // Left behind, the file names a process that is gone, so it counts as free.
      }
    }

    private static Optional<String> read(Path file) {
      try {
        return Optional.of(Files.readString(file, StandardCharsets.UTF_8).trim());
      } catch (NoSuchFileException e) {
        return Optional.empty();
      } catch (IOException e) {
        return Optional.of("");
      }
    }

    // "pid:start" of a live process with that start time (or one whose start is unknown).
    private static boolean heldByLiveProcess(String content) {
      String[] parts = content.split(":");
      if (parts.length < 2) return false;
      long pid;
      long start;
      try {
        pid = Long.parseLong(parts[0]);
        start = Long.parseLong(parts[1]);
      } catch (NumberFormatException e) {
        return false;
      }
      Optional<ProcessHandle> holder = ProcessHandle.of(pid);
      if (holder.isEmpty() || !holder.get().isAlive()) return false;
      return startTime(holder.get()).map(s -> s == start).orElse(true);
    }

    private static Optional<Long> startTime(ProcessHandle p) {
      return p.info().startInstant().map(i -> i.toEpochMilli()).filter(s -> s > 0);
    }
  }
}
