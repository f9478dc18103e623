#pragma once

#include <functional>
#include <string>

namespace tweenix {

// Loads the library at Path in a child process with the dynamic loader, runs Check on its
// handle there, and answers Check's verdict: empty when the library may be loaded here.
// A library that crashes, ends the process or hangs while loading (its constructors run
// at dlopen) takes only the child with it and is refused with a text saying so; TimeoutMs
// bounds the wait. A library the loader refuses gives the loader's own message.
std::string ProbeLibrary(const std::string& Path, int TimeoutMs,
                         const std::function<std::string(void* Handle)>& Check);

}  // namespace tweenix
