package vorn.daemon;

/** The stand-in's BSP entry: the same one-shot run as VornNoDaemonMain, under its own name. */
public final class VornBspMain {
  static final String MAIN_CLASS = "vorn.daemon.VornBspMain";

  private VornBspMain() {}

  public static void main(String[] argv) throws Exception {
    System.exit(VornNoDaemonMain.run(MAIN_CLASS, argv));
  }
}
