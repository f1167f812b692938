/*
 * Hands the command line to the shell's WinMain and returns its result.
 */
#include "client/shell/ProgramEntry.h"

int main(int argc, char** argv) { return shell::WinMain(argc, argv); }
