#include "wide_text.h"
