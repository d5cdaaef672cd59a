// The process entry: hands over to AppMain, whose result is the exit code.
#include "app/app_main.h"

int main() { return AppMain(nullptr, nullptr, "", 0); }
