// The driver: it may include the core below it.
#pragma once
#include "core/context.h"
