#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tweenix {

// The properties of every window the program builds, in the language in use. The template
// and the checks of language files know the windows from here: list new windows too.
std::vector<std::pair<std::string, std::string>> AllFormTexts();

// The complete language file of the language in use: every text and every property of
// every window the program builds.
std::string LanguageTemplate();

}  // namespace tweenix
