// A core header that reaches up into the driver: the order forbids it.
#pragma once
#include "run/driver.h"
