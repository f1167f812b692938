#pragma once
// The program's entry: a second start hands its restore request and its "/Cmd=" arguments to
// the running instance and ends; the first start runs the main window's message loop.
#include <exception>
#include <string>
#include <vector>

namespace shell {

// When an instance runs: posts it the restore message and, in argument order, one command
// message per argument that begins with "/Cmd=" (the whole argument in a global atom), and
// returns true. False when no instance answers.
bool HandOverToRunningInstance(const std::vector<std::string>& args);

// What becomes of an exception that escapes start-up or a handler of the message loop: a line
// "Exception: <message>" in the program log (once the main window exists), then the framework's
// exception display (an error window).
void ShowProgramException(std::exception_ptr e);

// WinMain: returns the process's exit code (0).
int WinMain(int argc, char** argv);

}  // namespace shell
