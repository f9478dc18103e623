#include <QStringList>

#include "formats/builtin_loaders.h"
#include "foundation/picture_limits.h"
#include "foundation/program_version.h"
#include "foundation/texts.h"
#include "terminal_options.h"
#include "workspace/application.h"
#include "workspace/languages.h"
#include "workspace/main_form.h"
#include "workspace/program_setup.h"
#include "workspace/support_dialog.h"

int main(int argc, char** argv) {
  // Answered before the application object exists, which would need a display.
  if (const auto answered = tweenix::AnswerTerminalOptions(argc, argv)) return *answered;
  tweenix::TApplication app(argc, argv);
  tweenix::InitSetup("Software\\Orrelwick\\Tweenix");
  tweenix::LoadLanguage(tweenix::sVersionText);
  // Users with larger pictures raise the picture-size limit with this setting.
  tweenix::SetMaxPicturePixels(
      tweenix::Setup->ReadInteger("MaxPixels", static_cast<int>(tweenix::DefaultMaxPicturePixels)));
  tweenix::RegisterBuiltinLoaders();
  tweenix::TMainForm main_form;
  main_form.show();
  // The support request comes first, before the command line opens anything.
  tweenix::ShowSupportDialog(QString::fromUtf8(tweenix::SupportAddress()), false);
  QStringList args = app.arguments();
  args.removeFirst();
  main_form.HandleCommandLine(args);
  int result = app.exec();
  tweenix::Setup.reset();
  return result;
}
