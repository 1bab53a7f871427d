// The Java side of the lock interoperability tests. Modes:
//   hold <file>      FileChannel.lock() on the file, print "locked", keep it
//   try <file>       tryLock() once, print "free" or "held"
//   starttime        print "<pid> <start time in ms>", then stay alive
//   pidlock <file>   write "<pid>:<start time in ms>" as the daemon does, print "locked", stay
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

public class LockPeer {
  public static void main(String[] args) throws Exception {
    ProcessHandle self = ProcessHandle.current();
    long start = self.info().startInstant().get().toEpochMilli();
    switch (args[0]) {
      case "hold": {
        FileChannel ch = FileChannel.open(Path.of(args[1]), StandardOpenOption.READ,
            StandardOpenOption.WRITE, StandardOpenOption.CREATE);
        FileLock lock = ch.lock();
        System.out.println("locked");
        Thread.sleep(120000);
        lock.release();
        return;
      }
      case "try": {
        FileChannel ch = FileChannel.open(Path.of(args[1]), StandardOpenOption.READ,
            StandardOpenOption.WRITE, StandardOpenOption.CREATE);
        FileLock lock = ch.tryLock();
        System.out.println(lock == null ? "held" : "free");
        return;
      }
      case "starttime":
        System.out.println(self.pid() + " " + start);
        Thread.sleep(120000);
        return;
      case "pidlock":
        Files.write(Path.of(args[1]), (self.pid() + ":" + start).getBytes(StandardCharsets.UTF_8));
        System.out.println("locked");
        Thread.sleep(120000);
        return;
      default:
        throw new IllegalArgumentException(args[0]);
    }
  }
}
