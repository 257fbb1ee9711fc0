// Start-up contents of the window and its destruction.
#include "tests/form_fixture.h"

TEST_F(FormTest, Placeholder) { EXPECT_TRUE(sim->Loaded()); }
