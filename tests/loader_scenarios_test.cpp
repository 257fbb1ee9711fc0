#include "tests/form_fixture.h"
TEST(LoaderScenario, Placeholder) {}
