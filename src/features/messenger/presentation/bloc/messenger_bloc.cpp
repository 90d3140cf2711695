#include "messenger_bloc.h"
