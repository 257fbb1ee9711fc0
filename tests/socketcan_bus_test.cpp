#include "tests/socketcan_bus_fixture.h"
