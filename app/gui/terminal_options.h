#pragma once

#include <optional>

namespace tweenix {

// Answers --help (-h) and --version on the terminal, before anything of the GUI exists, so
// that they work without a display. Returns the exit code when one was answered, nothing
// when the program should start as usual.
std::optional<int> AnswerTerminalOptions(int argc, char** argv);

}  // namespace tweenix
