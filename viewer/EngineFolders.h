// The folder check lives with the core so that every library can reach it.
#pragma once

#include "core/EngineFolders.h"
