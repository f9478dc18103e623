#include "formats/plugin_host.h"

int main(int argc, char** argv) { return tweenix::PluginHostMain(argc, argv); }
