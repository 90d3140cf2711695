#include "voice_enrollment.h"
