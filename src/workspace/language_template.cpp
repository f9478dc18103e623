#include "workspace/language_template.h"

#include <QWidget>
#include <map>
#include <memory>

#include "animation/ui/anim_form.h"
#include "animation/ui/avi_setup_form.h"
#include "animation/ui/sequence_form.h"
#include "animation/ui/setup_form.h"
#include "devices/ui/print_form.h"
#include "foundation/language_file.h"
#include "foundation/linear_bitmap.h"
#include "foundation/texts.h"
#include "imaging/ui/accommodate_form.h"
#include "imaging/ui/auto_warp_form.h"
#include "imaging/ui/color_mapper_form.h"
#include "imaging/ui/noise_reduction_form.h"
#include "imaging/ui/resize_form.h"
#include "imaging/ui/rotate_dialog.h"
#include "workspace/about_box.h"
#include "workspace/feature_description.h"
#include "workspace/format_associate.h"
#include "workspace/languages.h"
#include "workspace/main_form.h"
#include "workspace/manual_window.h"
#include "workspace/support_dialog.h"

namespace tweenix {

std::vector<std::pair<std::string, std::string>> AllFormTexts() {
  std::vector<std::unique_ptr<QWidget>> forms;
  TLinearBitmap picture;
  picture.New(8, 8, pf24bit);
  forms.push_back(std::make_unique<TMainForm>());
  forms.push_back(std::make_unique<TSetupForm>());
  forms.push_back(std::make_unique<TAnimForm>());
  forms.push_back(std::make_unique<TAVISetupForm>());
  forms.push_back(std::make_unique<TSequenceForm>());
  forms.push_back(std::make_unique<TTilpasForm>());
  forms.push_back(std::make_unique<TAutoWarpForm>());
  forms.push_back(std::make_unique<TResizeForm>());
  forms.push_back(std::make_unique<TRotateDialog>());
  forms.push_back(std::make_unique<TAdaptiveSmoothFilterForm>(picture, nullptr));
  forms.push_back(std::make_unique<TColorMapperForm>());
  forms.push_back(std::make_unique<TPrintForm>());
  forms.push_back(std::make_unique<TFormatAssociateForm>(nullptr, AssociationFilter(), false));
  forms.push_back(std::make_unique<TLanguageSelectorForm>());
  forms.push_back(std::make_unique<TAboutBox>());
  forms.push_back(std::make_unique<TPleaseSupportForm>());
  forms.push_back(std::make_unique<TFeatureDescriptionForm>(QList<QAction*>()));
  forms.push_back(std::make_unique<TManualForm>(QString()));
  std::vector<std::pair<std::string, std::string>> form_texts;
  for (auto& form : forms) {
    ReloadForm(form.get());
    auto texts = FormTexts(form.get());
    form_texts.insert(form_texts.end(), texts.begin(), texts.end());
  }
  return form_texts;
}

std::string LanguageTemplate() {
  const auto form_texts = AllFormTexts();
  std::map<int, std::string> texts;
  for (int id : AllTextIds()) texts[id] = LoadStr(id);
  return WriteLanguageFile(CurrentLanguage().toStdString(), texts, form_texts);
}

}  // namespace tweenix
