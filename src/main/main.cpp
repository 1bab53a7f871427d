/*
 * Hands the process arguments to the launcher and returns its code.
 */
#include "main/VornLauncherMain.hpp"

int main(int argc, char** argv) { return vorn::VornLauncherMain::main(argc, argv); }
