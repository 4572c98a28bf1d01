// Placeholder: being written.
#include "SerialPortComponent.h"
