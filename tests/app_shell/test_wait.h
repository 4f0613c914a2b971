#pragma once
#include "common/wait.h"
