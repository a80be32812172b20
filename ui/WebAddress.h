#pragma once

#include "check/WebAddress.h"
