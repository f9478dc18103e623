#pragma once

#include <string>
#include <vector>

namespace tweenix::cli {

// A subcommand gets its own arguments (without the program and subcommand names) and
// returns the exit code. Failures are thrown as exceptions; main prints their message.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* usage;    // one line: arguments after the name
  const char* summary;  // one line: what it does
  CommandFn run;
};

// Each subcommand's file registers itself with a static CommandRegistration.
struct CommandRegistration {
  explicit CommandRegistration(const Command& command);
};

const std::vector<Command>& Commands();

// Thrown for wrong arguments; main prints the message and the command's usage.
struct UsageError {
  std::string message;
};

}  // namespace tweenix::cli
