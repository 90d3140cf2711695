#include "mesh_transport.h"
