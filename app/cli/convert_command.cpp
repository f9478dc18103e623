// tweenix-cli convert INPUT OUTPUT: a picture file into another format, each chosen by
// its file's extension.

#include "cli_args.h"
#include "cli_command.h"
#include "project_session.h"

namespace tweenix::cli {

namespace {

int RunConvert(const std::vector<std::string>& args) {
  Args a(args, {}, {});
  a.RequirePositional(2, 2);
  auto picture = LoadPicture(a.Positional()[0]);
  picture->SaveToFile(a.Positional()[1]);
  return 0;
}

const CommandRegistration kConvert({"convert", "INPUT OUTPUT",
                                    "Convert a picture file to the format of OUTPUT's extension",
                                    RunConvert});

}  // namespace

}  // namespace tweenix::cli
