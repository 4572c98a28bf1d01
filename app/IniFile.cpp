// Placeholder: being written.
#include "IniFile.h"
