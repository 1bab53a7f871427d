#include "main/VornLauncherMain.hpp"
#include "platform/StandardStreams.hpp"

int main(int argc, char** argv) {
  // Before anything opens a file: a closed standard descriptor would be taken by it.
  vorn::platform::guardStandardStreams();
  return vorn::VornLauncherMain::main(argc, argv);
}
